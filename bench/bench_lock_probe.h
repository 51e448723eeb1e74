// A user's pin while a long background write runs: pins and unpins of one customer
// again and again, each taking DB_WRITE_LOCK for its one statement as the tree's pin
// does, on the GUI thread as a click makes them (pins_during) or on a thread of their
// own (PinProbe); the longest pin is kept. The pins whose commit started the journal
// afresh are counted (the journal's salts changed across it, which no other writer can
// do while the pin holds the lock), and those whose commit may have run a checkpoint: the
// commits the journal's watch did not see (SQLite's automatic checkpoint would have run
// in those) and the checkpoints run on the pins' thread. And the largest journal a pin
// met.
#pragma once
#include <QStringLiteral>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "db/db_driver.h"
#include "db/db_pool.h"
#include "db/wal_checkpointer.h"
#include "db/write_lock.h"

namespace vm::bench {

// Before a probe: the journal that the set-up left (a restore of every row, say) is
// copied and started afresh, as a quiet moment before a click leaves it, so that the
// probe meets the run's own journal only.
inline void settle_journal() {
  checkpoint_and_wait();
  WriteGuard guard;
  auto conn = get_connection();
  const std::optional<DbRow> v = conn->execute(QStringLiteral("PRAGMA user_version")).fetchone();
  conn->execute(QStringLiteral("PRAGMA user_version = %1").arg(v ? (*v)[0].toLongLong() : 0));
  conn->close();
}

// What the pins of one probe met. `pin` times one pin: its wait for DB_WRITE_LOCK and
// its own statement and commit, and what its thread does on letting go of the lock.
class Pins {
 public:
  explicit Pins(qint64 customer_id) : customer_id_(customer_id), start_(wal_counts_of_this_thread()) {}

  void pin() {
    const auto a = std::chrono::steady_clock::now();
    {
      WriteGuard guard;
      longest_wait_ =
          std::max(longest_wait_, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
      auto conn = get_connection();
      const WalIndex before = _read_wal_index(conn->raw());
      conn->execute(QStringLiteral("UPDATE customers SET is_pinned = 1 - COALESCE(is_pinned, 0) WHERE id = ?"),
                    {customer_id_});
      conn->commit();
      const WalIndex after = _read_wal_index(conn->raw());
      conn->close();
      if (before.ok && after.ok && (before.salt1 != after.salt1 || before.salt2 != after.salt2)) ++fresh_journals_;
      largest_journal_ = std::max(largest_journal_, after.frames);
    }
    longest_ = std::max(longest_, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
    ++pins_;
  }
  // On the pins' thread, after the last pin.
  void finish() {
    const WalThreadCounts counts = wal_counts_of_this_thread();
    checkpointing_ = std::max<qint64>(0, pins_ - (counts.commits - start_.commits)) + counts.checkpoints - start_.checkpoints;
  }

  // The longest pin in milliseconds.
  double longest() const { return longest_; }
  int pins() const { return pins_; }
  // The pins whose commit started the journal afresh, those whose commit may have
  // checkpointed (after finish), and the largest journal in frames.
  int fresh_journals() const { return fresh_journals_; }
  qint64 checkpointing() const { return checkpointing_; }
  std::uint32_t largest_journal() const { return largest_journal_; }
  // The longest wait of a pin for DB_WRITE_LOCK, in milliseconds.
  double longest_wait() const { return longest_wait_; }

 private:
  qint64 customer_id_;
  WalThreadCounts start_;
  double longest_ = 0;
  double longest_wait_ = 0;
  int pins_ = 0;
  int fresh_journals_ = 0;
  qint64 checkpointing_ = 0;
  std::uint32_t largest_journal_ = 0;
};

// What the pins of several probes met together: the longest pin and lock wait, the
// largest journal, and the counts summed.
struct PinsSeen {
  double longest = 0, longest_wait = 0;
  int pins = 0, fresh_journals = 0;
  qint64 checkpointing = 0;
  std::uint32_t largest_journal = 0;

  void add(const Pins& p) {
    longest = std::max(longest, p.longest());
    longest_wait = std::max(longest_wait, p.longest_wait());
    pins += p.pins();
    fresh_journals += p.fresh_journals();
    checkpointing += p.checkpointing();
    largest_journal = std::max(largest_journal, p.largest_journal());
  }
};

// The pins of a click on the GUI thread: `work` runs on a thread of its own while the
// calling thread, the application's, pins and unpins `customer_id` again and again as
// the tree's pin does, until `work` has returned. A user's commit on the GUI thread
// never waits for a checkpoint on letting go of the lock, as a background thread's may.
template <class Work>
Pins pins_during(qint64 customer_id, Work&& work) {
  // The connection is opened before the first timed pin: opening a keyed connection is
  // no part of a pin.
  get_connection()->close();
  Pins pins(customer_id);
  std::atomic_bool done{false};
  std::thread worker([&] {
    work();
    _db_pool_close_thread();
    done = true;
  });
  while (!done.load()) {
    pins.pin();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  worker.join();
  pins.finish();
  return pins;
}

// The same pins on a thread of their own, beside work that runs on the calling thread.
class PinProbe {
 public:
  explicit PinProbe(qint64 customer_id)
      : thread_([this, customer_id] {
          get_connection()->close();
          Pins pins(customer_id);
          ready_ = true;
          while (!stop_.load()) {
            pins.pin();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
          pins.finish();
          pins_ = pins;
          _db_pool_close_thread();
        }) {
    while (!ready_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Ends the pins; the longest one in milliseconds.
  double stop() {
    stop_ = true;
    thread_.join();
    return pins_->longest();
  }
  // After stop.
  int pins() const { return pins_->pins(); }
  int fresh_journals() const { return pins_->fresh_journals(); }
  qint64 checkpointing() const { return pins_->checkpointing(); }
  std::uint32_t largest_journal() const { return pins_->largest_journal(); }
  double longest_wait() const { return pins_->longest_wait(); }

 private:
  std::atomic_bool stop_{false};
  std::atomic_bool ready_{false};
  std::optional<Pins> pins_;
  std::thread thread_;
};

}  // namespace vm::bench
