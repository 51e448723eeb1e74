#pragma once
// The asynchronous entry of the prompt lists: each list is built as a pooled job, on that
// thread's own connection, and delivered to its receiver on the receiver's thread by a
// queued signal. No exception crosses the thread: a failure arrives as its error text.
// Callers start their AI writer from `messages_ready`.
#include <QObject>
#include <QString>
#include <atomic>
#include <map>
#include <mutex>

#include "cards/prompt_context.h"

namespace vm {

// A message list as one value for queued signals.
struct PromptMessages {
  ojson list = ojson::array();
};

class PromptListJobs : public QObject {
  Q_OBJECT
 public:
  explicit PromptListJobs(QObject* parent = nullptr);
  ~PromptListJobs() override;

  // Starts one list for the request as the caller holds it now; returns its id (> 0).
  quint64 start(const PromptRequest& request);
  // The job's lookups and summary calls stop before their next request; a list that is
  // still delivered after this is dropped.
  void cancel(quint64 request_id);
  // Cancels every job of this receiver.
  void cancel_all();

  // At exit: stop every prompt job and wait for the pool, at most `wait_ms`. True when
  // every job has ended.
  static bool shut_down(int wait_ms);

 Q_SIGNALS:
  void messages_ready(quint64 request_id, const vm::PromptMessages& messages);
  void messages_failed(quint64 request_id, const QString& error);

 private:
  Q_INVOKABLE void _deliver(quint64 request_id, const vm::PromptMessages& messages, const QString& error, bool failed);

  std::mutex mutex_;
  std::map<quint64, CancelFlag> running_;
  quint64 next_id_ = 0;
};

}  // namespace vm

Q_DECLARE_METATYPE(vm::PromptMessages)
