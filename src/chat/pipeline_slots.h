#pragma once
// The window's side of a card run that found or built its customer: the customer made
// current and opened while the page the run was sent from is still on screen (else its
// tree row shows it and the user stays where they went), the run's progress line moved
// from its temporary key to the customer, the live skeleton kept for the search that
// follows; and the light refresh after a product line or a full name changed.
#include <QObject>
#include <QString>

#include "chat/answer_ops.h"

namespace vm {

class ReplyController;
struct ChatLiveState;

// Whether the window still shows the page the card run `run` was sent from (the
// customer's page of a run sent from one, the new-card page for a new card), or already
// shows the page of `cid`, the customer it filed to (`on_screen`, chat/window_page.h). A
// call that no run sent counts as shown.
bool run_page_on_screen(const ChatLiveState& s, const QObject* run, qint64 cid);

class PipelineSlots : public QObject {
  Q_OBJECT
 public:
  PipelineSlots(ChatLiveState& state, ReplyController& reply, ChatWindowOps& ops, QObject* parent = nullptr);

 public Q_SLOTS:
  void _on_customer_created(qint64 cid, const QString& name, const QString& company);
  void _on_jump_to_customer(qint64 cid);
  // Both refresh tree, title and profile for the customer, not its chat page.
  void _on_product_line_updated(qint64 cid, const QString& pl);
  void _on_full_name_found(qint64 cid, const QString& full_name);

 private:
  bool live_work_running() const;

  ChatLiveState& s_;
  ReplyController& reply_;
  ChatWindowOps& ops_;
};

}  // namespace vm
