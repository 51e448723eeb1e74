#include "chat/event_writer.h"

#include <QDateTime>
#include <mutex>
#include <vector>

#include "records/customer_events.h"

namespace vm {
namespace {

// Pools whose writer went while a row was still waiting; they stay reachable until the
// process ends.
void keep_until_exit(QThreadPool* pool) {
  static std::mutex m;
  static auto* kept = new std::vector<QThreadPool*>();
  std::lock_guard<std::mutex> g(m);
  kept->push_back(pool);
}

}  // namespace

EventWriter::EventWriter(std::function<double()> now) : now_(std::move(now)), pool_(new QThreadPool()) {
  if (!now_) now_ = [] { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
  pool_->setMaxThreadCount(1);  // one writer: rows are stored in posting order
}

EventWriter::~EventWriter() {
  // A row stuck behind a write lock that is never released must not hang the exit: the
  // jobs hold copies of their values only, so the pool may outlive the writer.
  if (given_up_ && !pool_->waitForDone(0)) {
    keep_until_exit(pool_);
    return;
  }
  pool_->waitForDone();
  delete pool_;
}

bool EventWriter::post(qint64 cid, const QString& kind, const QString& payload, qint64 msg_id) {
  if (cid <= 0) return false;
  const double now = now_();
  const QString k = kind.isEmpty() ? QStringLiteral("event") : kind;
  if (k == QLatin1String("progress")) {
    const auto it = last_.find(cid);
    if (it != last_.end() && now - it->second < 2.0) return false;
  }
  last_[cid] = now;
  // The throttle was decided here, at the time of the event.
  pool_->start([cid, k, payload, msg_id] { log_message_event(cid, k, payload, msg_id, 0.0); });
  return true;
}

bool EventWriter::wait(int wait_ms) {
  if (pool_->waitForDone(wait_ms)) return true;
  given_up_ = true;
  return false;
}

}  // namespace vm
