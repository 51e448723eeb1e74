#pragma once
// The intel assistant's search: a free market question, read in the light of the last
// turns of its conversation, becomes a few search queries and one deep web research by
// the AI service. Every signal carries the intel-mode id -1; the third text of
// `finished_all` is always empty. Nothing is written.
//
// No parent, no window: results travel only by queued signals, and the thread deletes
// itself once it has finished. After `stop` the worker sends nothing more, and a request
// under way is cancelled: the thread ends soon after.
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <mutex>
#include <optional>
#include <type_traits>

namespace vm {

class GeneralSearchWorker : public QThread {
  Q_OBJECT

 public:
  explicit GeneralSearchWorker(const QString& query, std::optional<qint64> history_id = std::nullopt);

  // From the GUI thread; returns at once.
  void stop();
  bool stop_requested() const { return _stop_flag.load(); }

  QString query;
  std::optional<qint64> history_id;  // the conversation in ai_history; none or 0: none

 Q_SIGNALS:
  void progress(int cid, const QString& msg);
  void finished_all(int cid, const QString& text, const QString& search_text);
  void failed(int cid, const QString& error_msg);

 protected:
  void run() override;

 private:
  QString _context() const;
  QStringList _rewrite(const QString& prompt) const;
  // Emits unless stopped; a stop that has returned is never followed by a signal.
  template <typename... Args>
  void send(void (GeneralSearchWorker::*signal)(Args...), std::remove_cvref_t<Args>... args);

  std::atomic<bool> _stop_flag{false};
  std::recursive_mutex _send_mutex;
};

}  // namespace vm
