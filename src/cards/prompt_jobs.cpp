/*
 * Builds each prompt list on a pool thread and brings the outcome back to the thread this object
 * lives on. `start` files a cancel flag under a new id, the pooled lambda builds the list or turns
 * its exception into text, and a queued `_deliver` removes the id and emits at most one signal.
 * The flag map is shared under `mutex_`; the flags are atomics co-owned by their jobs, so a job
 * can still read its flag after the map is gone.
 */
#include "cards/prompt_jobs.h"

#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include "core/error_text.h"
#include "core/log.h"

namespace vm {

// A queued call copies its arguments through their registered types, so PromptMessages has to be
// registered before the first delivery.
PromptListJobs::PromptListJobs(QObject* parent) : QObject(parent) { qRegisterMetaType<vm::PromptMessages>(); }

PromptListJobs::~PromptListJobs() { cancel_all(); }

quint64 PromptListJobs::start(const PromptRequest& request) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  quint64 id = 0;
  {
    std::lock_guard<std::mutex> g(mutex_);
    id = ++next_id_;
    // Filed before the pool gets the job, so even a very early cancel or delivery finds the entry.
    running_[id] = cancel;
  }
  QPointer<PromptListJobs> receiver(this);
  prompt_job_pool().start([receiver, request, cancel, id] {
    PromptMessages result;
    QString error;
    bool failed = false;
    try {
      result.list = build_prompt_messages(request, cancel);
    } catch (const std::exception& e) {
      failed = true;
      error = error_text(e);
    } catch (...) {
      failed = true;
      error = QStringLiteral("unknown error");
    }
    // The receiver may be gone by now; QPointer tells, and the queued call is dropped
    // with it if it goes before the call runs.
    if (receiver)
      QMetaObject::invokeMethod(receiver.data(), "_deliver", Qt::QueuedConnection, Q_ARG(quint64, id),
                                Q_ARG(vm::PromptMessages, result), Q_ARG(QString, error), Q_ARG(bool, failed));
  });
  return id;
}

void PromptListJobs::cancel(quint64 request_id) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = running_.find(request_id);
  if (it == running_.end()) return;
  // The entry stays in the map: `_deliver` reads the flag later, drops the result and erases the
  // entry.
  it->second->store(true);
}

void PromptListJobs::cancel_all() {
  std::lock_guard<std::mutex> g(mutex_);
  for (auto& [id, flag] : running_) flag->store(true);
}

void PromptListJobs::_deliver(quint64 request_id, const vm::PromptMessages& messages, const QString& error,
                              bool failed) {
  bool was_cancelled = false;
  {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = running_.find(request_id);
    if (it == running_.end()) return;
    was_cancelled = it->second->load();
    running_.erase(it);
  }
  // The lock is released before either signal is emitted, so a directly connected slot may call
  // `start` or `cancel` without locking `mutex_` twice.
  if (was_cancelled) return;
  if (failed)
    Q_EMIT messages_failed(request_id, error);
  else
    Q_EMIT messages_ready(request_id, messages);
}

bool PromptListJobs::shut_down(int wait_ms) {
  stop_prompt_jobs();
  return prompt_job_pool().waitForDone(wait_ms);
}

}  // namespace vm
