// The database services on top of the schema: organizer records, the customer row
// purge and the callback guard for widgets.
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QEventLoop>
#include <gtest/gtest.h>

#include "core/config_store.h"
#include "db/organizer.h"
#include "db/purge.h"
#include "db/schema.h"
#include "core/ui_safe.h"
#include "db/write_lock.h"
#include "db/write_transaction.h"
#include "db_test_fixture.h"
#include "support/log_capture.h"

namespace vm::test {
namespace {

// Exercises three services: the organizer lookup, the customer purge and the ui_safe wrapper for
// callbacks. The fixture tests start from the schema that init_db sets up before each of them and
// work through get_connection, so data they want to keep has to be committed explicitly. CONFIG's
// view_mode decides which organizer is current. Several tests roll back on purpose and then count
// rows, which shows whether a service committed behind its caller's back. The UiSafeTest cases use
// no database and compare what a wrapped callback returns or throws with the lines captured in the
// log.
class DbServicesTest : public DbTest {
 protected:
  void SetUp() override { init_db(); }
  // The statement must give at least one row, because the result of fetchone is dereferenced
  // unchecked. A count(*) meets this even on an empty table, where it gives 0.
  static int count(const QString& sql, const DbParams& p = {}) {
    return get_connection()->execute(sql, p).fetchone()->values()[0].toInt();
  }
};

// ---------------------------------------------------------------- organizers

TEST_F(DbServicesTest, ProjectEditionFillsItsRowOnce) {
  // The padded, capitalised value still selects the code qingke, so outer spaces and case must not
  // matter when the mode is read.
  CONFIG.set("view_mode", " Project ");
  // This setting differs from the name expected below: the organizer's name must not be taken from
  // what the user typed here.
  CONFIG.set("host_company_name", "用户自己填的名字");
  EXPECT_EQ(current_organizer_code(), QStringLiteral("qingke"));
  const auto [code, name] = sync_organizer_meta();
  EXPECT_EQ(code, QStringLiteral("qingke"));
  EXPECT_EQ(name, QStringLiteral("江城栖禾会展有限公司"));
  auto row = get_connection()->execute(QStringLiteral("SELECT id, name, aliases FROM organizers WHERE code='qingke'")).fetchone();
  ASSERT_TRUE(row);
  EXPECT_EQ((*row)[0].toInt(), 1);
  EXPECT_EQ((*row)[2].toString(), QStringLiteral("江城栖禾会展有限公司,青柯集团,青柯"));
  // Repeating the sync must give the same pair and insert nothing, so the table stays at three
  // rows and the organizer keeps id 1.
  EXPECT_EQ(sync_organizer_meta(), std::make_pair(code, name));
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM organizers")), 3);
  EXPECT_EQ(current_organizer_id(), 1);
  EXPECT_FALSE(DB_WRITE_LOCK.held_by_current_thread());
}

TEST_F(DbServicesTest, CustomEditionReturnsWhatIsStored) {
  // A mode that matches no edition falls back to custom, whose row has an empty name at first.
  CONFIG.set("view_mode", "whatever");
  EXPECT_EQ(sync_organizer_meta(), std::make_pair(QStringLiteral("custom"), QString()));
  {
    auto c = get_connection();
    c->execute(QStringLiteral("UPDATE organizers SET name='自定主办' WHERE code='custom'"));
    c->commit();
  }
  // The name just stored comes back, so sync must read this row and not overwrite it with a
  // default.
  EXPECT_EQ(sync_organizer_meta().second, QStringLiteral("自定主办"));
  EXPECT_EQ(current_organizer_id(), 3);
}

TEST_F(DbServicesTest, MissingOrganizerRowIsCreatedAndKept) {
  CONFIG.set("view_mode", "industry");
  {
    auto c = get_connection();
    c->execute(QStringLiteral("DELETE FROM organizers WHERE code='lantour'"));
    c->commit();
  }
  // Without a connection the new row is committed, so its id stays valid.
  const qint64 id = current_organizer_id();
  // The custom row still holds id 3, so SQLite gives a newly inserted row a larger id.
  EXPECT_GT(id, 3);
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM organizers WHERE id = ? AND code='lantour'"), {id}), 1);
  // With the caller's connection the row joins the caller's transaction.
  auto c = get_connection();
  // This delete opens an implicit transaction on c, and it stays uncommitted while the lookup
  // inserts its replacement row through the raw handle.
  c->execute(QStringLiteral("DELETE FROM organizers WHERE code='lantour'"));
  const qint64 id2 = current_organizer_id(&c->raw());
  EXPECT_GT(id2, 0);
  EXPECT_TRUE(c->in_transaction());
  // The rollback undoes both the delete and the new insert, which brings back the row committed by
  // the first lookup, hence the count of 1. A commit inside the lookup would have closed the
  // transaction and made the delete permanent.
  c->rollback();
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM organizers WHERE code='lantour'")), 1);
}

// Organizer rows written while a caller's write is open are a part of it: nothing of the
// caller's work is committed before the caller commits.
TEST_F(DbServicesTest, OrganizerWritesInsideAnOpenWriteCommitNothingOfTheCallers) {
  CONFIG.set("view_mode", "industry");
  {
    // The service calls below are given no connection, yet they have to join the write already
    // open on this thread. The lantour row is gone at this point, so they must also insert it
    // again.
    WriteTransaction caller;
    caller->execute(QStringLiteral("DELETE FROM organizers WHERE code IN ('qingke', 'lantour')"));
    EXPECT_EQ(sync_organizer_meta().first, QStringLiteral("lantour"));
    EXPECT_GT(current_organizer_id(), 0);
    EXPECT_TRUE(caller->in_transaction());
  }  // the caller fails
  // The block ended without a commit, so the deletes and the replacement rows are both undone and
  // the two original rows are back.
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM organizers WHERE code IN ('qingke', 'lantour')")), 2);
}

TEST_F(DbServicesTest, OrganizerFailuresAreReportedAndFreeTheLock) {
  CONFIG.set("view_mode", "project");
  {
    auto c = get_connection();
    c->execute(QStringLiteral("DROP TABLE organizers"));
    c->commit();
  }
  LogCapture log;
  // With the table gone, sync still returns the code that follows from the mode, with an empty
  // name, and logs the database message. The id lookup answers 0, which no real row uses here, and
  // neither call throws.
  EXPECT_EQ(sync_organizer_meta(), std::make_pair(QStringLiteral("qingke"), QString()));
  EXPECT_TRUE(log.contains(QStringLiteral("[主办方同步失败] no such table: organizers"))) << log.lines().join('\n').toStdString();
  EXPECT_EQ(current_organizer_id(), 0);
  // The guard is taken on a second thread because a lock left behind by the failed calls would
  // belong to this thread, and only another thread would be kept out by it.
  std::thread([] { WriteGuard g; }).join();
}

// ---------------------------------------------------------------- purge

TEST_F(DbServicesTest, PurgeRemovesOnlyTheCustomersRowsInsideTheCallersTransaction) {
  auto c = get_connection();
  for (int cid : {7, 8}) {
    // Each table in the cascade list gets one row per customer, which the arithmetic at the end
    // relies on. The special branches supply further columns for some tables.
    for (const char* t : _CUSTOMER_CASCADE_TABLES) {
      if (QString::fromLatin1(t) == QLatin1String("enrich_queue")) {
        c->execute(QStringLiteral("INSERT INTO enrich_queue (customer_id) VALUES (?)"), {cid});
      } else if (QString::fromLatin1(t) == QLatin1String("customer_exhibitions")) {
        c->execute(QStringLiteral("INSERT INTO customer_exhibitions (customer_id, exhibition_name) VALUES (?, '展')"), {cid});
      } else if (QString::fromLatin1(t) == QLatin1String("fit_judgements") || QString::fromLatin1(t) == QLatin1String("radar_feedback")) {
        // The placeholders %2 and %3 add a column and its value for radar_feedback only. That
        // table gets "(customer_id, intel_id, action) VALUES (?, 1, 'sent')", while fit_judgements
        // gets "(customer_id, intel_id) VALUES (?, 1)".
        c->execute(QStringLiteral("INSERT INTO %1 (customer_id, intel_id%2) VALUES (?, 1%3)")
                       .arg(QString::fromLatin1(t), QString::fromLatin1(QByteArray(t) == "radar_feedback" ? ", action" : ""),
                            QString::fromLatin1(QByteArray(t) == "radar_feedback" ? ", 'sent'" : "")),
                   {cid});
      } else {
        c->execute(QStringLiteral("INSERT INTO %1 (customer_id) VALUES (?)").arg(QString::fromLatin1(t)), {cid});
      }
    }
    // Tasks refer to the customer through cid instead of customer_id, so the purge has to treat
    // this table separately from the cascade list.
    c->execute(QStringLiteral("INSERT INTO build_tasks (task_key, cid) VALUES (?, ?)"), {QStringLiteral("task%1").arg(cid), cid});
  }
  // A task with cid 0 belongs to neither customer and must outlive the purge.
  c->execute(QStringLiteral("INSERT INTO build_tasks (task_key, cid) VALUES ('zero', 0)"));
  // Practice messages hang on the practice records.
  for (const DbRow& r : c->execute(QStringLiteral("SELECT id FROM roleplay_sessions")).fetchall()) {
    // Messages carry only a session_id, so the purge can find them only while the sessions of the
    // customer are still known.
    c->execute(QStringLiteral("INSERT INTO roleplay_messages (session_id, content) VALUES (?, 'hi')"), {r[0]});
  }
  c->commit();

  // Adds up the cascade tables and the two tables outside that pattern, so a row lost or left over
  // in any of them changes the sum.
  auto total = [&] {
    int n = 0;
    for (const char* t : _CUSTOMER_CASCADE_TABLES) n += count(QStringLiteral("SELECT count(*) FROM ") + QString::fromLatin1(t));
    return n + count(QStringLiteral("SELECT count(*) FROM build_tasks")) + count(QStringLiteral("SELECT count(*) FROM roleplay_messages"));
  };
  const int before = total();
  {
    WriteGuard g;
    auto cur = c->cursor();
    purge_customer_rows(cur, 7);
    purge_customer_rows(cur, 7);  // a second time removes nothing
    EXPECT_TRUE(c->in_transaction());
    c->rollback();                // the caller's rollback restores everything
  }
  EXPECT_EQ(total(), before);
  {
    WriteGuard g;
    auto cur = c->cursor();
    purge_customer_rows(cur, 7);
    c->commit();
  }
  // Customer 7 loses 13 rows: one build task, one practice message and 11 rows from the cascade
  // tables. Of the three tasks, the one of customer 8 and the one with cid 0 remain.
  EXPECT_EQ(total(), before - 13);
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM roleplay_messages")), 1);
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM build_tasks")), 2);
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM customer_facts WHERE customer_id = 8")), 1);
}

TEST_F(DbServicesTest, PurgePassesOverMissingTablesButRaisesRealErrors) {
  auto c = get_connection();
  c->execute(QStringLiteral("DROP TABLE fit_judgements"));
  c->execute(QStringLiteral("INSERT INTO radar_feedback (customer_id, intel_id, action) VALUES (5, 1, 'done')"));
  c->execute(QStringLiteral("INSERT INTO build_tasks (task_key, cid) VALUES ('t', 5)"));
  c->commit();
  {
    WriteGuard g;
    auto cur = c->cursor();
    // The dropped table must not stop the purge: rows in the tables that still exist have to go,
    // as the two counts below check.
    purge_customer_rows(cur, 5);
    c->commit();
  }
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM radar_feedback")), 0);
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM build_tasks")), 0);

  // A trigger that refuses the delete stands for any other failure: it reaches the caller.
  c->execute(QStringLiteral("INSERT INTO customer_events (customer_id) VALUES (5)"));
  c->execute(QStringLiteral("CREATE TRIGGER no_delete BEFORE DELETE ON customer_events BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  c->commit();
  WriteGuard g;
  auto cur = c->cursor();
  // RAISE(ABORT) undoes the refused statement but leaves the transaction open, so deletes made
  // earlier in the purge may still be pending. The caller therefore has to roll back after the
  // exception.
  EXPECT_THROW(purge_customer_rows(cur, 5), DbError);
  c->rollback();
}

// ---------------------------------------------------------------- callback guard

int add(int a, int b) { return a + b; }

// Wrapping a function that returns int gives a callable that returns optional<int>: the value on
// success, nullopt when the call was skipped.
TEST(UiSafeTest, PassesResultsAndArgumentsAndSkipsRuntimeErrors) {
  LogCapture log;
  auto sum = ui_safe(add, QStringLiteral("add"));
  EXPECT_EQ(sum(2, 3), std::optional<int>(5));
  EXPECT_TRUE(log.lines().isEmpty());

  // The explicit return type is needed because a lambda that only throws would be deduced as void,
  // leaving no optional to compare.
  auto broken = ui_safe([]() -> int { throw std::runtime_error("unrelated"); }, QStringLiteral("_tick"));
  EXPECT_EQ(broken(), std::nullopt);
  // A void callback can be wrapped too. Its empty message still yields a complete log line, ending
  // in the colon and a space.
  auto empty = ui_safe([] { throw std::runtime_error(""); }, QStringLiteral("_empty"));
  empty();
  EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("[UI回调] 控件已销毁，跳过 _tick: unrelated"),
                                      QStringLiteral("[UI回调] 控件已销毁，跳过 _empty: ")}));
  // Errors of other kinds are not the guard's business.
  auto wrong = ui_safe([] { throw std::out_of_range("key"); }, QStringLiteral("_lookup"));
  EXPECT_THROW(wrong(), std::out_of_range);
  auto unnamed = ui_safe([] { throw WidgetDestroyed("gone"); });
  log.clear();
  unnamed();
  ASSERT_EQ(log.lines().size(), 1);
  EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("[UI回调] 控件已销毁，跳过 ")));
}

TEST(UiSafeTest, TimerCallbackIntoADestroyedWidgetIsSkipped) {
  LogCapture log;
  auto* label = new QLabel;
  QPointer<QLabel> guarded(label);
  QTimer timer;
  timer.setSingleShot(true);
  int calls = 0;
  // The connection has no receiver object, so Qt does not drop it when the label dies and the
  // callback still runs. The QPointer copy has become null by then, and alive reports that by
  // throwing before setText is reached.
  QObject::connect(&timer, &QTimer::timeout, ui_safe([guarded, &calls] {
                     ++calls;
                     alive(guarded)->setText(QStringLiteral("超时"));
                   }, QStringLiteral("_on_draft_timeout")));
  // Even with a delay of 0 the timer fires only once an event loop runs, so the delete on the next
  // line surely comes first.
  timer.start(0);
  delete label;  // the window closed before the timer fired
  QEventLoop loop;
  // Ends the loop after 20 ms, which leaves the timer room to fire.
  QTimer::singleShot(20, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(log.lines().size(), 1);
  EXPECT_EQ(log.lines()[0],
            QStringLiteral("[UI回调] 控件已销毁，跳过 _on_draft_timeout: wrapped C/C++ object of type QLabel has been deleted"));
}

}  // namespace
}  // namespace vm::test
