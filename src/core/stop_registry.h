#pragma once
// The one list of work that must end before the program lets go of its database: worker
// threads, pool jobs, queues of every area. Each actor registers itself with a way to be
// asked to stop (returns at once) and a way to wait for its end until a deadline. At close
// every actor is asked first, then all are waited for against one deadline, so a close
// never takes longer than that one bound however many actors hang.
//
// The window owns the registry and makes it the current one while it lives, so workers
// that cannot reach the window (function-static pools, detached threads) register there.
#include <QDeadlineTimer>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace vm {

class StopRegistry {
 public:
  using Stop = std::function<void()>;
  // True once the actor has ended (or never ran); returns by the deadline at the latest.
  using Wait = std::function<bool(QDeadlineTimer)>;
  // `Last` actors are asked to stop only after every other one ended or was given up on,
  // for work that must see every change the others made (the files written at exit).
  enum class Order { Work, Last };

  StopRegistry() = default;
  ~StopRegistry();
  StopRegistry(const StopRegistry&) = delete;
  StopRegistry& operator=(const StopRegistry&) = delete;

  // Any thread may add and remove. Returns the id `remove` takes. An actor leaves the list
  // at the close that handled it, unless `kept` (an owner asked again at every close).
  int add(const QString& name, Stop stop, Wait wait, Order order = Order::Work, bool kept = false);
  // A thread: waited for with QThread::wait; it leaves the list when the object goes. One
  // still running at the deadline is taken from its parent (called on the parent's thread).
  int add_thread(const QString& name, QThread* thread, Stop stop);
  void remove(int id);

  // Asks every actor to stop, then waits once against `deadline`; the names of the actors
  // that did not end, in the order they registered. Never cuts a thread off. Those given up
  // on leave the list even when kept, so a second close does not wait for them again.
  QStringList stop_all(QDeadlineTimer deadline);
  // True from the first stop_all on.
  bool stopping() const { return stopping_; }

  // The registry of the window that lives now, or null (tests without a window).
  static StopRegistry* current();
  static void set_current(StopRegistry* registry);

 private:
  struct Actor {
    int id;
    QString name;
    Stop stop;
    Wait wait;
    Order order;
    bool kept;
  };
  struct List {
    std::mutex m;
    std::map<int, Actor> actors;
  };
  // Shared with the threads' clean-up, which may come after the registry went.
  std::shared_ptr<List> list_ = std::make_shared<List>();
  std::atomic<bool> stopping_{false};
};

// Whether the program's end has begun: the current registry, the window's, was asked to
// stop (by its close, which every way to end goes through). From then on no box waits for
// the user and no answer to one starts new work; what a box would have told goes to the log.
bool program_ending();

// Registers with the current registry if there is one; returns its id, or 0.
int register_stoppable(const QString& name, StopRegistry::Stop stop, StopRegistry::Wait wait,
                       StopRegistry::Order order = StopRegistry::Order::Work);
void unregister_stoppable(int id);

// A registration with the current registry that ends with its holder: work that registers
// as it starts and leaves the list as it ends (moved into the thread or job doing it).
class StoppableHold {
 public:
  StoppableHold(const QString& name, StopRegistry::Stop stop, StopRegistry::Wait wait,
                StopRegistry::Order order = StopRegistry::Order::Work)
      : id_(register_stoppable(name, std::move(stop), std::move(wait), order)) {}
  StoppableHold(StoppableHold&& o) noexcept : id_(std::exchange(o.id_, 0)) {}
  StoppableHold(const StoppableHold&) = delete;
  StoppableHold& operator=(const StoppableHold&) = delete;
  StoppableHold& operator=(StoppableHold&&) = delete;
  ~StoppableHold() { unregister_stoppable(id_); }

 private:
  int id_;
};

// A job for a pool, registered with the current registry from now until it has run: asked
// with `stop` (none: it ends by itself), waited for until it has ended.
std::function<void()> registered_job(const QString& name, std::function<void()> body,
                                     StopRegistry::Stop stop = nullptr);

// What is left of `deadline` in milliseconds, -1 for none (Qt's "no bound").
inline int remaining_ms(QDeadlineTimer deadline) {
  return deadline.isForever() ? -1 : static_cast<int>(std::max<qint64>(0, deadline.remainingTime()));
}

// Waits on `cv` until `done` holds or `deadline` has come; whether it holds.
template <typename Pred>
bool wait_until_deadline(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, QDeadlineTimer deadline,
                         Pred done) {
  if (deadline.isForever()) {
    cv.wait(lock, done);
    return true;
  }
  return cv.wait_for(lock, deadline.remainingTimeAsDuration(), done);
}

}  // namespace vm
