/*
 * Queues jobs on a one-thread pool and brings their results back to the thread this object lives
 * in. A job given to `run` works on the pool and returns a second callable, which a queued call
 * runs in the object's thread to emit the signal. `running_` is a plain int, raised by the starter
 * and lowered by a queued call, so jobs must be started from the object's own thread.
 */
#include "reclass/mode_reclass_runner.h"

#include <QVariantMap>
#include <exception>

#include "core/error_text.h"
#include "core/log.h"
#include "core/timings.h"
#include "db/db_pool.h"

namespace vm {

ModeReclassRunner::ModeReclassRunner(QObject* parent) : QObject(parent) { pool_.setMaxThreadCount(1); }

ModeReclassRunner::~ModeReclassRunner() { stop_and_wait(timings().window_close_wait); }

// True when the pool went idle within the bound. `busy()` can still be true then, because the
// count drops only when the event loop delivers the queued call. The analysis is not handed the
// flag and runs to its end.
bool ModeReclassRunner::stop_and_wait(std::chrono::milliseconds bound) {
  cancel_ = true;
  return pool_.waitForDone(int(bound.count()));
}

// `job` runs on the pool and returns what `deliver` (GUI side) receives.
template <class Job>
void ModeReclassRunner::run(Job job) {
  ++running_;
  QPointer<ModeReclassRunner> self = this;
  pool_.start([self, job] {
    auto deliver = job();
    _db_pool_close_thread();
    if (!self) return;
    QMetaObject::invokeMethod(
        self.data(),
        [self, deliver] {
          if (!self) return;
          --self->running_;
          deliver(*self);
        },
        Qt::QueuedConnection);
  });
}

void ModeReclassRunner::analyse() {
  run([] {
    ReclassAnalysis analysis;
    QString error;
    // `run` catches nothing, so a failure must become text before it leaves the job.
    try {
      analysis = _analyze_mode_reclass();
    } catch (const std::exception& e) {
      error = error_text(e);
    }
    return [analysis, error](ModeReclassRunner& r) { Q_EMIT r.analysis_done(analysis, error); };
  });
}

void ModeReclassRunner::apply(const std::vector<ReclassItem>& items, bool make_copy) {
  const std::atomic_bool* cancel = &cancel_;
  run([items, make_copy, cancel] {
    const ReclassApplyOutcome outcome = _reclass_apply(items, make_copy, {}, cancel);
    return [items, outcome](ModeReclassRunner& r) { Q_EMIT r.apply_done(items, outcome); };
  });
}

void ModeReclassRunner::start_auto(const QString& mode, QObject* target) {
  const std::atomic_bool* cancel = &cancel_;
  QPointer<QObject> to = target;
  ++running_;
  pool_.start([this, mode, cancel, to] {
    const QVariantMap summary = _auto_migrate_job(mode, cancel);
    _db_pool_close_thread();
    bool handed = false;
    QString why = QStringLiteral("窗口已关闭");
    try {
      // A null `to` means the target died during the run, and the first reason stands; a live
      // target without a matching slot makes invokeMethod return false and gets the second.
      handed = to && QMetaObject::invokeMethod(to.data(), "_on_auto_migrate_done", Qt::QueuedConnection,
                                               Q_ARG(QVariantMap, summary));
      if (!handed && to) why = QStringLiteral("_on_auto_migrate_done 不可调用");
    } catch (const std::exception& e) {
      why = error_text(e);
    }
    if (!handed) log_line(QStringLiteral("[模式迁移] 回主线程失败：") + why);
    QMetaObject::invokeMethod(this, [this] { --running_; }, Qt::QueuedConnection);
  });
}

}  // namespace vm
