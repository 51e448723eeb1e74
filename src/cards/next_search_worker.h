#pragma once
// The next-step search behind the follow-up banner: fresh web material on a customer's
// company before the AI writes the next message. It answers from the search cache while
// the row of the search key (full name, else company, else contact name, exactly as
// held) is under 7 days old and holds text; otherwise the research agent digs and the
// result is cached.
//
// No parent, no window: results travel only by queued signals, and the thread deletes
// itself once it has finished. A run ends with one `done` (empty texts for no key, a
// stop or an empty research) or one `fail` (an unexpected error).
#include <QString>
#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "cards/agent_search.h"

namespace vm {

class NextSearchWorker : public QThread {
  Q_OBJECT

 public:
  NextSearchWorker(int cid, const QString& name, const QString& company, const QString& full_name);

  // From the GUI thread: raises the flag and stops the research agent, now or once it
  // is made; a stopped run discards the research anyway.
  void stop();
  // A stop was asked: an empty result then says nothing of the research.
  bool stop_requested() const { return _stop_flag.load(); }

  int cid;
  QString name;
  QString company;
  QString full_name;

  // The fresh, non-blank cached (text, source) of `key`; none otherwise. Never raises.
  std::optional<Research> _read_cache(const QString& key);
  // Never raises: a failure prints "[自动检索缓存写入失败] " and the error.
  void _write_cache(const QString& key, const QString& text, const QString& source);

 Q_SIGNALS:
  void progress(int cid, const QString& msg);
  void done(int cid, const QString& search_text, const QString& source);
  void fail(int cid, const QString& err);

 protected:
  void run() override;

 private:
  std::atomic<bool> _stop_flag{false};
  std::mutex _agent_mutex;
  std::shared_ptr<AgentSearch> _agent;
};

}  // namespace vm
