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

  // Queues one row unless it is a "progress" event within 2.0 seconds of the customer's
  // last accepted event (of any kind). Returns whether it was queued.
  bool post(qint64 cid, const QString& kind, const QString& payload, qint64 msg_id);
  // Waits until every queued row is stored.
  void wait();

 private:
  std::function<double()> now_;
  std::map<qint64, double> last_;
  QThreadPool pool_;
};

}  // namespace vm
