#pragma once
// DB_WRITE_LOCK: the one re-entrant lock around every write to the customer database.
// It never times out. While a thread waits it says so on the console in graded steps
// naming the holder and how long it has held the lock; past a threshold it prints the
// holder's stack (recorded when the holder acquired the lock) and appends it to
// data/debug/write_lock.log; a hold that lasted too long is reported on release.
//
// A write to the customer database takes it through WriteTransaction
// (db/write_transaction.h); WriteGuard is for a hold without a transaction of its own.
#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace vm {

class TimedWriteLock {
 public:
  // Seconds, as the console prints them.
  struct Thresholds {
    double wait_warn = 1.0;
    double hold_warn = 1.0;
    double stall_warn = 5.0;
    double dead_warn = 10.0;
    double dump_warn = 3.0;
    double dump_spacing = 60.0;  // at most one stack capture in this time
    double poll = 0.05;          // a waiter measures its wait this often
  };

  // Thresholds follow the program's timings (so tests can shorten them).
  TimedWriteLock();
  explicit TimedWriteLock(const Thresholds& fixed);
  TimedWriteLock(const TimedWriteLock&) = delete;
  TimedWriteLock& operator=(const TimedWriteLock&) = delete;

  // Enter and leave a guarded block (BasicLockable, for std::lock_guard). A thread that
  // holds the lock enters again at once. Leaving from a thread that does not hold it
  // does nothing.
  void lock();
  void unlock();

  // "持有者=<name>，已持锁 <s>s"
  QString _who() const;
  bool held_by_current_thread() const;
  // Whether another thread waits to enter.
  bool has_waiters() const;
  int depth() const;
  QString owner() const;

  struct Holder;

 private:
  Thresholds thresholds() const;
  QString who_locked(double now) const;

  std::optional<Thresholds> fixed_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::thread::id owner_id_;
  int _depth = 0;
  int waiting_ = 0;
  QString _owner;
  double _t_hold = 0.0;
  double _dump_at = 0.0;
  std::shared_ptr<const Holder> holder_;
};

extern TimedWriteLock DB_WRITE_LOCK;

// A guarded block of DB_WRITE_LOCK (or another lock).
class WriteGuard {
 public:
  explicit WriteGuard(TimedWriteLock& lock = DB_WRITE_LOCK) : lock_(lock) { lock_.lock(); }
  ~WriteGuard() { lock_.unlock(); }
  WriteGuard(const WriteGuard&) = delete;
  WriteGuard& operator=(const WriteGuard&) = delete;

 private:
  TimedWriteLock& lock_;
};

// The text of one stack capture of the holder named `owner_name`, from the stack it
// recorded when it acquired the lock. Never fails.
QString _dump_lock_holder(const QString& owner_name, double held_seconds,
                          const std::shared_ptr<const TimedWriteLock::Holder>& holder);
// Appends "[time] text\n" to data/debug/write_lock.log; failures are silent.
void _append_lock_log(const QString& text);

}  // namespace vm
