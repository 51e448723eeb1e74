// The intel's show names brought back to the rows a clean-up left: the entries of names
// with no row left go, those whose newest row went come down to the newest left; a show
// rename recorded before or during the walk and a stop leave them alone; a row filed while
// the fix waits for the write lock keeps its name.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "db/intel_show_names.h"
#include "db/schema.h"
#include "db/write_lock.h"
#include "db_test_fixture.h"

namespace vm::test {
namespace {

class IntelShowNamesTest : public DbTest {
 protected:
  void SetUp() override {
    _clear_schema_registrations();
    ASSERT_TRUE(init_db().ok);
  }
  ~IntelShowNamesTest() override { _clear_schema_registrations(); }

  static DbConnection& db() { return get_connection()->raw(); }
  // A row of the intel (a push, for customer_intel) filed under `show`: its id.
  static qint64 file(const char* table, const QString& show) {
    const qint64 id =
        QLatin1String(table) == QLatin1String("daily_intel")
            ? db().execute(QStringLiteral("INSERT INTO daily_intel (content, target_exhibition) VALUES ('内容', ?)"), {show})
                  .lastrowid()
            : db().execute(QStringLiteral("INSERT INTO customer_intel (customer_id, intel_id, target_exhibition) VALUES (1, 1, ?)"),
                           {show})
                  .lastrowid();
    db().commit();
    return id;
  }
  static void drop(const char* table, qint64 id) {
    db().execute(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(QLatin1String(table)), {id});
    db().commit();
  }
  // An entry whose rows are all gone.
  static void emptied(const QString& show) {
    for (const char* table : {"daily_intel", "customer_intel"}) drop(table, file(table, show));
  }
  // Every entry as "table name newest", in order, joined.
  static std::string entries() {
    QStringList out;
    for (const DbRow& r : db().execute(QStringLiteral("SELECT tbl, name, top_id FROM intel_show_names ORDER BY tbl, name")).fetchall())
      out << r[0].toString() + QLatin1Char(' ') + r[1].toString() + QLatin1Char(' ') + r[2].toString();
    return listed(out);
  }
  static std::string listed(const QStringList& entries) { return entries.join(QStringLiteral("; ")).toStdString(); }
  // The refresh on a thread of its own, while this one holds the write lock; once it waits
  // for the lock (its walk done), `meanwhile` runs. Its result.
  static int while_it_waits(const std::function<void()>& meanwhile) {
    std::atomic_bool done{false};
    int changed = -1;
    std::optional<WriteGuard> held;
    held.emplace();
    std::thread refresh([&] {
      changed = refresh_intel_show_names(get_connection()->raw());
      _db_pool_close_thread();
      done = true;
    });
    while (!DB_WRITE_LOCK.has_waiters() && !done.load()) std::this_thread::yield();
    if (done.load()) {
      ADD_FAILURE() << "the refresh ended without waiting for the lock";
    } else {
      meanwhile();
    }
    held.reset();
    refresh.join();
    return changed;
  }
};

// Per table, among rows of other names: a name whose rows all went, one whose two newest
// went, one that kept its newest row. Only the first two change, and only once.
TEST_F(IntelShowNamesTest, TheEntriesFollowTheRowsLeft) {
  QStringList expected;
  for (const char* table : {"daily_intel", "customer_intel"}) {
    const qint64 gone = file(table, "泰国展");
    const qint64 oldest = file(table, "印尼展");
    const qint64 older_kept = file(table, "越南展");
    const qint64 newer = file(table, "印尼展"), newest = file(table, "印尼展");
    const qint64 newest_kept = file(table, "越南展");
    for (const qint64 id : {gone, newest, newer, older_kept}) drop(table, id);
    expected << QStringLiteral("%1 印尼展 %2").arg(QLatin1String(table)).arg(oldest)
             << QStringLiteral("%1 越南展 %2").arg(QLatin1String(table)).arg(newest_kept);
  }
  expected.sort();

  EXPECT_EQ(refresh_intel_show_names(db()), 4);
  EXPECT_EQ(entries(), listed(expected));
  EXPECT_EQ(refresh_intel_show_names(db()), 0);
}

// A row filed under an emptied name, or under one whose newest row went, while the fix
// waits for the lock keeps its name at that row; a name nothing was filed under goes.
TEST_F(IntelShowNamesTest, ARowFiledWhileTheFixWaitsKeepsItsName) {
  emptied("泰国展");
  emptied("马来展");
  file("daily_intel", "印尼展");
  drop("daily_intel", file("daily_intel", "印尼展"));
  qint64 thai = 0, indo = 0;
  EXPECT_EQ(while_it_waits([&] {
              thai = file("customer_intel", "泰国展");
              indo = file("daily_intel", "印尼展");
            }),
            3);
  EXPECT_EQ(entries(), listed({"customer_intel 泰国展 " + QString::number(thai), "daily_intel 印尼展 " + QString::number(indo)}));
}

// While a show rename is recorded (it moves rows from one name to another, and the
// entries at its end), when one was recorded while the walk went on, and when a stop was
// asked, the entries stay as they were; the next refresh does the work.
TEST_F(IntelShowNamesTest, NothingChangesWhileARenameMovesRowsOrAStopIsAsked) {
  const auto record = [] {
    const qint64 id = db().execute(QStringLiteral("INSERT INTO pending_exhibition_renames (old_name, new_name, state) VALUES "
                                                  "('甲展', '乙展', 'running')"))
                          .lastrowid();
    db().commit();
    return id;
  };
  const auto let_go = [](qint64 id) {
    db().execute(QStringLiteral("DELETE FROM pending_exhibition_renames WHERE id = ?"), {id});
    db().commit();
  };
  std::atomic_bool stop{true};
  qint64 open = 0;
  const struct {
    const char* what;
    std::function<int()> refresh;
    std::function<void()> after;
  } cases[] = {
      {"a rename in flight", [&] {
         open = record();
         return refresh_intel_show_names(db());
       }, [&] { let_go(open); }},
      {"a rename recorded and ended during the walk", [&] { return while_it_waits([&] { let_go(record()); }); }, [] {}},
      {"a rename recorded during the walk", [&] { return while_it_waits([&] { open = record(); }); }, [&] { let_go(open); }},
      {"a stop", [&] { return refresh_intel_show_names(db(), &stop); }, [] {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    emptied("泰国展");
    const std::string before = entries();
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(c.refresh(), 0);
    EXPECT_EQ(entries(), before);
    c.after();
  }
  EXPECT_FALSE(db().execute(QStringLiteral("SELECT 1 FROM pending_exhibition_renames")).fetchone());
  EXPECT_EQ(refresh_intel_show_names(db()), 2);
  EXPECT_EQ(entries(), "");
}

}  // namespace
}  // namespace vm::test
