/*
 * Collects changed customer ids on the GUI thread and has one background thread write their files.
 * An id waits in pending_ until the timer or a direct flush moves it into the shared queue, where
 * the writer takes it in batches. The mutex in Shared guards the queue and the flags, and the
 * condition variable wakes the writer as well as a waiting wait_idle. The writer starts with the
 * first piece of work and runs until shut_down sets quit and the queue is drained.
 */
#include "snapshots/snapshot_sync.h"

#include <QDeadlineTimer>
#include <exception>

#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/timings.h"
#include "db/db_pool.h"
#include "snapshots/snapshot_document.h"
#include "snapshots/snapshot_reconcile.h"
#include "snapshots/snapshot_sections.h"

namespace vm {

namespace {

void build_batch(const QList<qint64>& ids) {
  // One organizer read serves the batch: the same record for every file, one lock take.
  const ojson organizer = _sync_read_organizer();
  for (const qint64 id : ids) _sync_local_json(id, &organizer);
}

}  // namespace

SnapshotSync::SnapshotSync(QObject* parent, Steps steps) : QObject(parent), shared_(std::make_shared<Shared>()) {
  // An empty std::function tests false, so a caller may replace one step and keep the default for
  // the other.
  if (!steps.build) steps.build = build_batch;
  if (!steps.reconcile) steps.reconcile = [](const std::atomic_bool* stop) { _reconcile_customer_leads(stop); };
  shared_->steps = std::move(steps);
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &SnapshotSync::flush);
}

SnapshotSync::~SnapshotSync() { shut_down(timings().window_close_wait); }

void SnapshotSync::request(qint64 cid, std::optional<std::chrono::milliseconds> delay) {
  if (shut_ || cid <= 0) return;
  // A repeated id keeps its first place but still restarts the delay: requests for 7, 9 and 7
  // leave 7, 9 pending and one running timer.
  if (!pending_.contains(cid)) pending_ << cid;
  timer_.start(delay.value_or(timings().snapshot_debounce));
}

// Also runs as the timer's slot, and an exception must not leave a slot into Qt's event loop, so
// it is logged here.
void SnapshotSync::flush() {
  try {
    timer_.stop();
    hand_over();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[本地快照调度失败] ") + error_text(e));
  }
}

void SnapshotSync::hand_over() {
  if (pending_.isEmpty()) return;
  {
    std::lock_guard<std::mutex> g(shared_->m);
    for (const qint64 id : std::as_const(pending_)) {
      // Still waiting in the queue: the build to come will read the newest data, so a second entry
      // would only repeat it.
      if (shared_->queued.contains(id)) continue;
      shared_->queued.insert(id);
      shared_->ids.push_back(id);
    }
  }
  pending_.clear();
  shared_->cv.notify_all();
  start_writer();
}

void SnapshotSync::reconcile() {
  if (shut_) return;
  {
    std::lock_guard<std::mutex> g(shared_->m);
    shared_->reconcile = true;
  }
  shared_->cv.notify_all();
  start_writer();
}

void SnapshotSync::start_writer() {
  if (writer_) return;
  writer_ = new SnapshotWriter(shared_);
  connect(writer_, &SnapshotWriter::idle, this, &SnapshotSync::idle);
  writer_->start();
}

bool SnapshotSync::wait_idle(std::chrono::milliseconds bound) {
  flush();
  std::unique_lock<std::mutex> lk(shared_->m);
  // busy is needed beside the empty queue: a batch leaves ids before it is built.
  return shared_->cv.wait_for(lk, bound, [this] { return !shared_->busy && shared_->ids.empty() && !shared_->reconcile; });
}

bool SnapshotSync::shut_down(std::chrono::milliseconds bound) {
  if (!shut_) {
    // Must come before quit is set, so that ids still waiting for the timer are in the queue the
    // writer drains.
    flush();
    shut_ = true;
    {
      // Setting quit under the mutex keeps the writer from missing the wake-up between testing its
      // condition and going to sleep.
      std::lock_guard<std::mutex> g(shared_->m);
      shared_->quit = true;
      shared_->stop_check = true;
    }
    shared_->cv.notify_all();
  }
  if (!writer_) return true;
  // Destroying a QThread that still runs aborts the program, so the delete depends on this wait
  // succeeding.
  if (writer_->wait(QDeadlineTimer(bound.count()))) {
    delete writer_;
    writer_ = nullptr;
    return true;
  }
  // Never destroyed while it runs: it goes once its build has ended.
  connect(writer_, &QThread::finished, writer_, &QObject::deleteLater);
  writer_ = nullptr;
  return false;
}

SnapshotWriter::SnapshotWriter(std::shared_ptr<SnapshotSync::Shared> shared) : shared_(std::move(shared)) {
  setObjectName(QStringLiteral("SnapshotWriter"));
}

void SnapshotWriter::run() {
  SnapshotSync::Shared& s = *shared_;
  std::unique_lock<std::mutex> lk(s.m);
  for (;;) {
    s.cv.wait(lk, [&s] { return s.quit || s.reconcile || !s.ids.empty(); });
    // Ids go before the check and before quitting: with 70 ids queued, batches of 30, 30 and 10
    // are built first.
    if (!s.ids.empty()) {
      QList<qint64> batch;
      while (!s.ids.empty() && batch.size() < SnapshotSync::BATCH) {
        batch << s.ids.front();
        // The id leaves queued before its build starts, so a change made during the build can
        // queue it again and is not lost.
        s.queued.remove(s.ids.front());
        s.ids.pop_front();
      }
      s.busy = true;
      // Released for the build, so the GUI thread can queue more ids without waiting for files.
      lk.unlock();
      // An exception that left run() would end the program; caught here, it ends only this batch.
      try {
        s.steps.build(batch);
      } catch (const std::exception& e) {
        log_line(QStringLiteral("[本地快照失败] ") + error_text(e));
      }
      lk.lock();
    } else if (s.reconcile) {
      s.reconcile = false;
      if (!s.stop_check) {  // at the close only the customers' own changes are written
        s.busy = true;
        lk.unlock();
        try {
          s.steps.reconcile(&s.stop_check);
        } catch (const std::exception& e) {
          log_line(QStringLiteral("[本地快照校验失败] ") + error_text(e));
        }
        lk.lock();
      }
    } else {
      break;  // quit, and nothing is left
    }
    s.busy = false;
    if (s.ids.empty() && !s.reconcile) {
      // The mutex is free while others are told, so a woken waiter or a directly connected slot
      // can take it. The loop then tests the queue again under the lock.
      lk.unlock();
      s.cv.notify_all();
      Q_EMIT idle();
      lk.lock();
    }
  }
  lk.unlock();
  s.cv.notify_all();
  // Has to run on this thread, after its last step, because the builds use this thread's own
  // pooled connection.
  _db_pool_close_thread();
}

}  // namespace vm
