#pragma once
// A show's rename from A to B as the selector makes it (the cascade on a pool thread, then
// the settings follow on the GUI thread), with something the user does at one moment of
// it. Shared by the tests of everything that files under a show's name.
//
//   "slices"         while the rename writes in slices, once the roster's rows have moved:
//                    what the user writes then waits for the write lock the slice holds
//   "last_pass"      while the rename's last pass holds the write lock: the user's write
//                    waits for it
//   "before_switch"  the database part has ended, the settings have not followed yet
//   "after_switch"   the settings follow when `meanwhile` calls the function it is given
//                    (a menu opened before, picked after)
//   "added_again"    after the rename, once the user has added a show A again
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <sqlcipher/sqlite3.h>
#include <thread>

#include "core/config_store.h"
#include "customers/exhibition_rename.h"
#include "db/db_pool.h"
#include "db/write_lock.h"
#include "support/modal_helpers.h"

namespace vm::test {

// Keeps the rename's write where a trigger calls it first, inside its transaction, until
// another thread waits for the write lock.
inline std::atomic_bool& rename_held() {
  static std::atomic_bool held{false};
  return held;
}
inline void hold_until_a_writer_waits(sqlite3_context* ctx, int, sqlite3_value**) {
  sqlite3_result_null(ctx);
  if (rename_held().exchange(true)) return;
  const QDeadlineTimer until(20000);
  while (!DB_WRITE_LOCK.has_waiters() && !until.hasExpired()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

inline void set_shows_for_rename(const QStringList& shows) {
  ojson list = ojson::array();
  for (const QString& s : shows) list.push_back(s.toStdString());
  CONFIG.set("exhibitions", list);
  CONFIG.set("my_markets", list);
}

// Renames A to B (one row a slice) with `meanwhile` done at `when`; the rename ends Done
// and the settings follow it.
inline void rename_a_to_b_with(const QString& when,
                               const std::function<void(const std::function<void()>& switch_now)>& meanwhile) {
  QDir().mkpath(QStringLiteral("config"));  // where the settings are saved when they follow
  const std::function<void()> no_switch = [] {};
  bool switched = false;
  const auto settle = [&switched] {
    if (!switched) {
      EXPECT_TRUE(_settle_rename(QStringLiteral("A"), QStringLiteral("B")));
    }
    switched = true;
  };
  const WriteSlices one_a_slice{std::chrono::milliseconds(0), 1};
  if (when == QLatin1String("slices") || when == QLatin1String("last_pass")) {
    const QString trigger =
        when == QLatin1String("slices")
            ? QStringLiteral("CREATE TRIGGER held_rename AFTER UPDATE OF exhibition_name ON exhibitor_roster "
                             "WHEN NEW.exhibition_name = 'B' BEGIN SELECT vm_hold_rename(); END")
            : QStringLiteral("CREATE TRIGGER held_rename AFTER UPDATE OF state ON pending_exhibition_renames "
                             "WHEN NEW.state = 'done' BEGIN SELECT vm_hold_rename(); END");
    {
      auto c = get_connection();
      c->execute(trigger);
      c->commit();
    }
    rename_held() = false;
    std::atomic<int> end{-1};
    std::thread rename([&end, one_a_slice] {
      sqlite3_create_function(get_connection()->raw().handle(), "vm_hold_rename", 0, SQLITE_UTF8, nullptr,
                              hold_until_a_writer_waits, nullptr, nullptr);
      end = int(_cascade_rename(QStringLiteral("A"), QStringLiteral("B"), one_a_slice));
      _db_pool_close_thread();
    });
    EXPECT_TRUE(wait_until([] { return rename_held().load(); }, 20000));
    meanwhile(no_switch);  // waits for the lock, which the rename lets go of once it has committed
    // A change made on this thread may leave its save to the event loop's next turn.
    EXPECT_TRUE(wait_until([&end] { return end.load() >= 0; }, 60000));
    rename.join();
    {
      auto c = get_connection();
      c->execute(QStringLiteral("DROP TRIGGER held_rename"));
      c->commit();
    }
    EXPECT_EQ(end.load(), int(RenameEnd::Done));
    settle();
    return;
  }
  EXPECT_EQ(_cascade_rename(QStringLiteral("A"), QStringLiteral("B"), one_a_slice), RenameEnd::Done);
  if (when == QLatin1String("before_switch")) {
    meanwhile(no_switch);
    settle();
  } else if (when == QLatin1String("after_switch")) {
    meanwhile(settle);
    settle();
  } else {
    settle();
    set_shows_for_rename({QStringLiteral("B"), QStringLiteral("X"), QStringLiteral("A")});
    meanwhile(no_switch);
  }
}

}  // namespace vm::test
