#pragma once
// A stored AI answer asked for again on the same evidence: the evidence read, the
// replacement recorded, the full-report request built by a pooled job and its writer
// started; the old answer deleted once the new one is stored. The request start is shared
// with the edit of a sent message. GUI thread; the writer reports through queued signals.
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <optional>

#include "chat/answer_ops.h"
#include "core/config_store.h"

namespace vm {

class AnswerStream;
struct ChatLiveState;

class AnswerRegen : public QObject {
  Q_OBJECT
 public:
  AnswerRegen(ChatLiveState& state, AnswerState& answers, AnswerStream& stream, ChatWindowOps& ops,
              QObject* parent = nullptr);
  ~AnswerRegen() override;

  void _regenerate_from(qint64 msg_id);
  // One full-report request for the customer with the given evidence.
  void _start_new_ai_request(qint64 cid, const QString& search_text = {}, const QString& search_source = {},
                             bool old_think = false);
  // Called once an answer of the customer was stored, with its writer.
  void _consume_regen_pending(qint64 customer_id, const QObject* writer);

  // At close: no new writer starts; waits for the request jobs at most `wait_ms`.
  bool shut_down(int wait_ms);

 Q_SIGNALS:
  // The writer of a request was started (tests).
  void writer_started(qint64 customer_id, QObject* writer);

 private:
  void start_request(qint64 cid, const QString& search_text, const QString& search_source, bool old_think,
                     std::optional<qint64> regen_old_id);
  void on_request_ready(qint64 cid, quint64 job, const ojson& list, const QString& error, bool use_thinking,
                        const QString& search_text, const QString& search_source,
                        std::optional<qint64> regen_old_id);

  ChatLiveState& s_;
  AnswerState& a_;
  AnswerStream& stream_;
  ChatWindowOps& ops_;
  QThreadPool jobs_;
  // Numbers of its own beside the hand-off's, which marks the same records.
  quint64 next_job_ = quint64(1) << 62;
  bool closing_ = false;
};

}  // namespace vm
