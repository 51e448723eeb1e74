#pragma once
// The customer's own words that the salesperson reports in a chat turn: found by rule or
// by a short AI check, appended to the customer's chat digest, logged on the timeline,
// and followed by a new temperature and a snapshot rewrite. The AI check and the store
// run as a pooled job for the customer fixed at the send; the turn never waits for it.
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace vm {

class SendOps;
class ChatWindowOps;

// The question of the AI check for `text` (already trimmed).
QString quote_question(const QString& text);
// The AI's answer as a statement (at most 120 characters), or empty for none: empty,
// "NO" alone or before a non-letter (any case), or shorter than 2.
QString clean_quote_answer(const QString& answer);
// The AI check itself: blocks for one short request; never for the GUI thread.
// Never throws; empty for none.
QString _ai_detect_customer_quote(const QString& text, const std::atomic<bool>* cancel = nullptr);
// Appends "客户原话（source）：statement" to the customer's digest (its last 800
// characters kept), sets last_interaction and logs the timeline event. With `msg_id`, the
// salesperson's line it was taken from: stored only while that line is still there, and
// still holds `line` when that is given (asked under the write lock, so a line deleted or
// edited while the check ran leaves nothing), and tied to it, so that deleting or editing
// the line takes back what came of it. The statement stored, or none when nothing was
// (no customer, an empty quote, the line gone or changed, a database error, which is
// logged). Runs on any thread.
std::optional<QString> store_customer_quote(qint64 cid, const QString& quote, const QString& source = QStringLiteral("截图"),
                                            qint64 msg_id = 0, const QString& line = QString());

class QuoteCapture : public QObject {
  Q_OBJECT
 public:
  QuoteCapture(ChatWindowOps& ops, SendOps& send, QObject* parent = nullptr);
  ~QuoteCapture() override;

  // The capture step of a chat turn: the rule extraction now; the AI check (when the
  // rule found nothing) and the store in the background for `cid`, tied to the stored
  // line `msg_id` while it still holds `text`.
  void capture(qint64 cid, const QString& text, qint64 msg_id = 0);
  // The store alone, in the background.
  void _record_customer_quote(qint64 cid, const QString& quote, const QString& source = QStringLiteral("截图"));

  // At close: the AI checks stop, the jobs are waited for at most `wait_ms`.
  bool shut_down(int wait_ms);

 Q_SIGNALS:
  // A capture job has ended; `statement` is what was stored, or empty.
  void capture_done(qint64 cid, const QString& statement);

 private:
  void start_job(qint64 cid, const QString& text, const QString& quote, const QString& source, qint64 msg_id);
  Q_INVOKABLE void _on_stored(qint64 cid, const QString& statement, const QString& source);

  ChatWindowOps& ops_;
  SendOps& send_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  QThreadPool jobs_;
};

}  // namespace vm
