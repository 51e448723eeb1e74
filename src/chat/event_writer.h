#pragma once
// Conversation events written off the GUI thread: one background writer that stores the
// rows in the order they were posted, so a progress text never waits on the write lock.
#include <QString>
#include <QThreadPool>
#include <functional>
#include <map>

namespace vm {

class EventWriter {
 public:
  // `now`: seconds since the epoch, for the per-customer throttle of progress events.
  explicit EventWriter(std::function<double()> now = {});
  ~EventWriter();
  EventWriter(const EventWriter&) = delete;
  EventWriter& operator=(const EventWriter&) = delete;

  // Queues one row unless it is a "progress" event within 2.0 seconds of the customer's
  // last accepted event (of any kind). Returns whether it was queued.
  bool post(qint64 cid, const QString& kind, const QString& payload, qint64 msg_id);
  // Waits until every queued row is stored, at most `wait_ms` (-1: no bound); false when
  // rows were still waiting at the bound. From then on the writer's end does not wait for
  // them either: they are stored when the write lock frees, or never.
  bool wait(int wait_ms = -1);

 private:
  std::function<double()> now_;
  std::map<qint64, double> last_;
  QThreadPool* pool_;  // owned; left to finish on its own once a bounded wait ran out
  bool given_up_ = false;
};

}  // namespace vm
