#pragma once
// The two starters of card-building tasks from a send with attachments: a new card when
// no customer is open (with the resume check: the same material already stored opens
// that customer and its deep dig instead), or material for the open customer. Both only
// queue the task and hand over to the queue.
#include <QObject>
#include <QString>

#include "chat/answer_ops.h"

namespace vm {

class PipelineQueue;
class ReplyController;
struct ChatLiveState;

class PipelineStart : public QObject {
  Q_OBJECT
 public:
  PipelineStart(ChatLiveState& state, AnswerState& answers, ReplyController& reply, PipelineQueue& queue,
                ChatWindowOps& ops, QObject* parent = nullptr);

  void _start_new_customer_pipeline(const QString& text, bool use_search);
  void _start_existing_customer_pipeline(const QString& text, bool use_search);

 private:
  // True when a pasted image of the pending list is still being written (then told).
  bool refuse_while_saving();
  // The customer that this material already produced, when it still exists.
  bool resume_stored_customer(const QString& key);
  void empty_composer_and_strip();

  ChatLiveState& s_;
  AnswerState& a_;
  ReplyController& reply_;
  PipelineQueue& queue_;
  ChatWindowOps& ops_;
};

}  // namespace vm
