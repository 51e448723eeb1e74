#pragma once
// The road from a change of a customer to its current snapshot file: requests are
// merged on the GUI thread and handed over a restartable delay after the last one; one
// writer thread builds the files one after another (and runs the start-up check), so the
// window never waits for a file and two builds of one file never overlap.
#include <QList>
#include <QObject>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vm {

class SnapshotWriter;

class SnapshotSync : public QObject {
  Q_OBJECT
 public:
  // What the writer runs; tests replace them. `build` gets a batch of ids to write.
  struct Steps {
    std::function<void(const QList<qint64>& ids)> build;
    std::function<void(const std::atomic_bool* stop)> reconcile;
  };
  // The number of ids one organizer read serves.
  static constexpr int BATCH = 30;

  explicit SnapshotSync(QObject* parent = nullptr, Steps steps = {});
  // Writes what is queued and waits for the writer, bounded by the close's wait.
  ~SnapshotSync() override;

  // Queues the customer and restarts the delay (none: the timings' snapshot delay). An id
  // of 0 or below is ignored. GUI thread.
  void request(qint64 cid, std::optional<std::chrono::milliseconds> delay = std::nullopt);
  // Hands every queued id to the writer at once (the delay's end).
  void flush();
  // Queues the start-up check of the folder on the writer.
  void reconcile();

  // Hands the queue over and waits, at most `bound`, until the writer has nothing left;
  // true when it has not.
  bool wait_idle(std::chrono::milliseconds bound);
  // Writes what is queued, ends the writer and waits for it, at most `bound` (a running
  // check stops before its next build); true when it has ended. Later requests are dropped.
  bool shut_down(std::chrono::milliseconds bound);

  QList<qint64> pending() const { return pending_; }
  bool timer_active() const { return timer_.isActive(); }

 Q_SIGNALS:
  // The writer has nothing left to do (emitted from the writer thread).
  void idle();

 public:
  // What the GUI thread and the writer share; it outlives a writer left running.
  struct Shared {
    Steps steps;
    std::mutex m;
    std::condition_variable cv;
    std::deque<qint64> ids;
    QSet<qint64> queued;
    bool reconcile = false;
    bool quit = false;
    bool busy = false;
    std::atomic_bool stop_check{false};
  };

 private:
  void start_writer();
  void hand_over();

  std::shared_ptr<Shared> shared_;
  QTimer timer_;
  QList<qint64> pending_;  // GUI thread only, in request order
  SnapshotWriter* writer_ = nullptr;
  bool shut_ = false;
};

// The writer thread of a SnapshotSync.
class SnapshotWriter : public QThread {
  Q_OBJECT
 public:
  explicit SnapshotWriter(std::shared_ptr<SnapshotSync::Shared> shared);

 Q_SIGNALS:
  void idle();

 protected:
  void run() override;

 private:
  std::shared_ptr<SnapshotSync::Shared> shared_;
};

}  // namespace vm
