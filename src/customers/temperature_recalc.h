#pragma once
// The automatic temperature of customers: recomputed from the chat digest, the silence
// since the last interaction and the closed cooperations, lifted to the floors of the
// status and the cooperations, written where it changed. A hand-set (locked)
// temperature is never touched. Headless: the run is a pooled job, the window only
// asks for runs and hears of their end.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "db/write_slices.h"

namespace vm {

// One customer's new temperature, as computed from the row read without the lock.
struct TemperatureChange {
  qint64 id = 0;
  QString stored;  // the temperature as read ("" when none)
  QString next;
};

// The computing half of a run: reads the customers (all, or the one id) and their
// "合作达成" events without the lock and returns the customers whose temperature is to
// change. Throws on any database error, also of the events read: a run must not go on
// without the cooperations, or it would lower customers their floor kept warm.
std::vector<TemperatureChange> compute_temperature_changes(std::optional<qint64> cid, const QDateTime& now,
                                                           const QString& current_exhibition,
                                                           const std::atomic_bool* stop = nullptr);

// The writing half: writes each change whose customer still has the temperature it was
// computed from and is still unlocked, in slices of one transaction each under
// DB_WRITE_LOCK, so that a pin or a field save waits for one slice at most. A customer is
// checked and written in one slice: it is either recalculated or not. Returns the number
// written; a stop writes no further slice. On an error the slice under way rolls back
// and the error reaches the caller. A slice also ends once its pages would fill much of
// the journal: a customer's wide row costs several pages.
int write_temperature_changes(const std::vector<TemperatureChange>& changes, const std::atomic_bool* stop = nullptr,
                              const WriteSlices& slices = {});

// A whole run on the calling thread: the two halves with one "now" (the Beijing clock)
// and one current exhibition, the log lines; the number written, 0 after a failure.
// Never throws.
int recalc_temperatures_run(std::optional<qint64> cid, const std::atomic_bool* stop = nullptr);

// Runs the recalculation off the calling thread, one run at a time. A request waits for
// the running one; a waiting all-customer run absorbs the one-customer requests that
// wait with it. Lives in the GUI thread; its completions come there.
class TemperatureRecalc : public QObject {
  Q_OBJECT
 public:
  using Done = std::function<void(int changed)>;
  // The run itself; tests replace it.
  using Runner = std::function<int(std::optional<qint64> cid, const std::atomic_bool* stop)>;

  explicit TemperatureRecalc(QObject* parent = nullptr, Runner runner = recalc_temperatures_run);
  // Asks a running run to stop and waits for it.
  ~TemperatureRecalc() override;

  // Returns at once. No id (or 0): every customer. `done` runs in this object's thread
  // once the run that covers the request has ended.
  void request(std::optional<qint64> cid = std::nullopt, Done done = {});

  // Drops the waiting requests and their completions and asks the running run to stop
  // (it writes no further slice); returns at once.
  void stop();
  // Waits, at most `bound`, until no worker of a run is left; true when none is.
  bool wait(std::chrono::milliseconds bound);
  bool busy() const { return running_ != nullptr; }

 Q_SIGNALS:
  // A run has ended (emitted from the worker thread): the number of customers changed.
  void recalc_done(int changed);

 private:
  struct Job {
    std::optional<qint64> cid;  // none: every customer
    std::vector<Done> done;
  };
  struct Running {
    std::atomic_bool stop{false};
    std::mutex m;
    std::condition_variable cv;
    bool finished = false;
  };
  void start(Job job);
  void _on_recalc_done(int changed);

  Runner runner_;
  std::shared_ptr<Running> running_;              // the run whose end is awaited
  std::vector<std::shared_ptr<Running>> threads_;  // runs whose worker may not have returned yet
  std::vector<Done> running_done_;
  std::deque<Job> waiting_;
};

}  // namespace vm
