#include "chat/event_writer.h"

#include <QDateTime>

#include "records/customer_events.h"

namespace vm {

EventWriter::EventWriter(std::function<double()> now) : now_(std::move(now)) {
  if (!now_) now_ = [] { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
  pool_.setMaxThreadCount(1);  // one writer: rows are stored in posting order
}

EventWriter::~EventWriter() { pool_.waitForDone(); }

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
  pool_.start([cid, k, payload, msg_id] { log_message_event(cid, k, payload, msg_id, 0.0); });
  return true;
}

void EventWriter::wait() { pool_.waitForDone(); }

}  // namespace vm
