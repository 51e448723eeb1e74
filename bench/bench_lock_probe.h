// A user's pin while a long background write runs: a thread that pins and unpins one
// customer again and again, each time taking DB_WRITE_LOCK for its one statement as the
// tree's pin does, and keeps the longest pin.
#pragma once
#include <QStringLiteral>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "db/db_pool.h"
#include "db/write_lock.h"

namespace vm::bench {

class PinProbe {
 public:
  explicit PinProbe(qint64 customer_id)
      : thread_([this, customer_id] {
          // The thread's connection is opened before the first timed pin: opening a keyed
          // connection is no part of a pin.
          get_connection()->close();
          ready_ = true;
          while (!stop_.load()) {
            const auto a = std::chrono::steady_clock::now();
            {
              WriteGuard guard;
              longest_wait_ = std::max(
                  longest_wait_, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
              auto conn = get_connection();
              conn->execute(QStringLiteral("UPDATE customers SET is_pinned = 1 - COALESCE(is_pinned, 0) WHERE id = ?"),
                            {customer_id});
              conn->commit();
              conn->close();
            }
            longest_ = std::max(longest_, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
            ++pins_;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
          _db_pool_close_thread();
        }) {
    while (!ready_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Ends the pins; the longest one in milliseconds.
  double stop() {
    stop_ = true;
    thread_.join();
    return longest_;
  }
  int pins() const { return pins_; }
  // The longest wait of a pin for DB_WRITE_LOCK, in milliseconds (after stop).
  double longest_wait() const { return longest_wait_; }

 private:
  std::atomic_bool stop_{false};
  std::atomic_bool ready_{false};
  double longest_ = 0;
  double longest_wait_ = 0;
  int pins_ = 0;
  std::thread thread_;
};

}  // namespace vm::bench
