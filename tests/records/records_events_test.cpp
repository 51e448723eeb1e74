// Customer timeline, cooperation entries and the conversation event log.
#include <gtest/gtest.h>

#include <functional>

#include "core/config_store.h"
#include "db/write_transaction.h"
#include "records/customer_events.h"
#include "records/resume_marks.h"
#include "records/upsert_customer.h"
#include "records_fixture.h"
#include "support/log_capture.h"

namespace vm {
namespace {

using test::LogCapture;

// Exercises the writers and readers of customer_events and message_events, along with their
// limits, duplicate checks, throttle and failure logging. Writers turn away customers who do not
// exist, and they log database errors instead of throwing them. Called on their own they commit,
// which also commits whatever the thread had pending; inside a WriteTransaction they leave the
// outcome to its owner. The event clock and the throttle live outside the database, so each test
// has to hand them back reset.
class RecordsEvents : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    RecordsDbTest::SetUp();
    // The customers the events below are about.
    auto c = conn();
    for (int id = 1; id <= 20; ++id) c->execute(QStringLiteral("INSERT INTO customers (id, name) VALUES (?, '客户')"), {id});
    c->commit();
  }
  void TearDown() override {
    // The throttle test installs a clock that captures a local variable by reference. It must be
    // removed before another test logs an event, or the call would read a dead variable.
    _set_event_clock(nullptr);
    _reset_event_throttle();
    RecordsDbTest::TearDown();
  }
};

TEST_F(RecordsEvents, TimelineEntryCutsAndDefaults) {
  LogCapture log;
  // Customer id 0 is refused quietly: the result is false, with no row and no log line.
  EXPECT_FALSE(log_customer_event(0, QStringLiteral("建档"), QStringLiteral("x")));
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customer_events")), 0);
  EXPECT_TRUE(log.lines().isEmpty());

  // An empty type is stored as 事件, and the 250 characters of content are cut to 200.
  EXPECT_TRUE(log_customer_event(7, QString(), QString(250, QChar(u'长'))));
  EXPECT_TRUE(log_customer_event(7, QStringLiteral("建档")));
  EXPECT_EQ(column(QStringLiteral("SELECT event_type FROM customer_events ORDER BY id")),
            QStringList({QStringLiteral("事件"), QStringLiteral("建档")}));
  EXPECT_EQ(scalar(QStringLiteral("SELECT length(content) FROM customer_events WHERE id = 1")), 200);
  EXPECT_EQ(text(QStringLiteral("SELECT content FROM customer_events WHERE id = 2")), QString());
  EXPECT_EQ(text(QStringLiteral("SELECT created_at FROM customer_events WHERE id = 2")).size(), 16);
}

TEST_F(RecordsEvents, TimelineWriteCommitsOnItsOwn) {
  // A text with quotes and SQL in it is stored as given.
  const QString evil = QStringLiteral("'); DROP TABLE customers; --");
  EXPECT_TRUE(log_customer_event(3, evil, evil));
  // A second connection sees committed rows only, so finding the entry here shows that the writer
  // committed it itself.
  auto other = open_file(DB_PATH, true);
  DbCursor cur = other->execute(QStringLiteral("SELECT event_type, content FROM customer_events"));
  auto row = cur.fetchone();
  ASSERT_TRUE(row);
  EXPECT_EQ((*row)[0].toString(), evil);
  EXPECT_EQ((*row)[1].toString(), evil);
  // The 20 rows from SetUp are still there, so the SQL inside the text was not run.
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customers")), 20);
}

// A customer deleted while its run still reports gets no timeline entry and no
// conversation event afterwards.
TEST_F(RecordsEvents, AGoneCustomerGetsNoLateEvent) {
  // SetUp creates ids 1 to 20, so 99 has no customer row.
  const qint64 gone = 99;
  const struct {
    const char* what;
    std::function<void()> write;
    QString rows;
  } cases[] = {
      {"timeline entry", [&] { EXPECT_FALSE(log_customer_event(gone, QStringLiteral("建档"), QStringLiteral("x"))); },
       QStringLiteral("SELECT COUNT(*) FROM customer_events")},
      {"cooperation", [&] { EXPECT_FALSE(record_cooperation_event(gone, QStringLiteral("越南展"))); },
       QStringLiteral("SELECT COUNT(*) FROM customer_events")},
      {"conversation event", [&] { log_message_event(gone, QStringLiteral("phase"), QStringLiteral("深挖中")); },
       QStringLiteral("SELECT COUNT(*) FROM message_events")},
  };
  for (const auto& c : cases) {
    c.write();
    EXPECT_EQ(scalar(c.rows), 0) << c.what;
  }
  // The living customer's still go in.
  EXPECT_TRUE(log_customer_event(3, QStringLiteral("建档"), QStringLiteral("x")));
  log_message_event(3, QStringLiteral("phase"), QStringLiteral("x"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customer_events")), 1);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM message_events")), 1);
}

TEST_F(RecordsEvents, TimelineFailureIsLoggedNotThrown) {
  conn()->execute(QStringLiteral("DROP TABLE customer_events"));
  conn()->commit();
  LogCapture log;
  EXPECT_FALSE(log_customer_event(3, QStringLiteral("建档"), QStringLiteral("x")));
  EXPECT_EQ(log.count(QStringLiteral("[事件记录失败] ")), 1);
}

TEST_F(RecordsEvents, CooperationOncePerExhibition) {
  LogCapture log;
  EXPECT_TRUE(record_cooperation_event(7, QStringLiteral("东京展")));
  EXPECT_EQ(text(QStringLiteral("SELECT content FROM customer_events WHERE customer_id = 7")),
            QStringLiteral("合作达成｜东京展"));
  EXPECT_TRUE(log.contains(QStringLiteral("[合作达成] 客户 7｜东京展")));
  // The repeat is refused and the row count stays at 1; the false result tells the caller that
  // nothing was added.
  EXPECT_FALSE(record_cooperation_event(7, QStringLiteral("东京展")));
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customer_events")), 1);
  EXPECT_FALSE(record_cooperation_event(0, QStringLiteral("东京展")));
}

TEST_F(RecordsEvents, CooperationMatchesBySubstringWithWildcardsEscaped) {
  // The new name is searched for inside stored entries, so the order matters. A stored 东京展秋季
  // contains 东京展 and blocks it, while a stored A展 does not contain A展会, which goes in.
  ASSERT_TRUE(record_cooperation_event(1, QStringLiteral("东京展秋季")));
  EXPECT_FALSE(record_cooperation_event(1, QStringLiteral("东京展")));
  ASSERT_TRUE(record_cooperation_event(2, QStringLiteral("A展")));
  EXPECT_TRUE(record_cooperation_event(2, QStringLiteral("A展会")));
  // "%" and "_" in a name are plain characters.
  ASSERT_TRUE(record_cooperation_event(3, QStringLiteral("B展")));
  // Unescaped, % would match the B展 entry and be refused, and _展 would match it as well. The
  // second _展 is refused because that literal text is now stored.
  EXPECT_TRUE(record_cooperation_event(3, QStringLiteral("%")));
  EXPECT_TRUE(record_cooperation_event(3, QStringLiteral("_展")));
  EXPECT_FALSE(record_cooperation_event(3, QStringLiteral("_展")));
}

TEST_F(RecordsEvents, CooperationWithoutExhibition) {
  LogCapture log;
  EXPECT_TRUE(record_cooperation_event(5));
  EXPECT_TRUE(log.contains(QStringLiteral("[合作达成] 客户 5｜未指定展会")));
  // Without a name, the check is whether this customer has a cooperation entry at all.
  EXPECT_FALSE(record_cooperation_event(5));
  // An earlier entry without exhibition does not block a named one.
  EXPECT_TRUE(record_cooperation_event(5, QStringLiteral("广州展")));
  // The show in focus is used when no argument is given.
  CONFIG.set("current_exhibition", "上海展");
  // The call refused a moment ago now succeeds, because the setting supplies a name not yet
  // recorded; the next one is refused as a repeat of it.
  EXPECT_TRUE(record_cooperation_event(5));
  EXPECT_FALSE(record_cooperation_event(5));
  // Blank argument: trimmed to empty, the setting is not consulted, once-per-customer check.
  EXPECT_FALSE(record_cooperation_event(5, QStringLiteral("   ")));
  // The entry without an exhibition has no name to list, so three stored rows give two names,
  // newest first.
  EXPECT_EQ(get_cooperation_exhibitions(5), QStringList({QStringLiteral("上海展"), QStringLiteral("广州展")}));
}

TEST_F(RecordsEvents, CooperationReportsAFailedInsert) {
  // The count works but the insert fails: no success line, false.
  conn()->execute(QStringLiteral(
      "CREATE TRIGGER no_insert BEFORE INSERT ON customer_events BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  conn()->commit();
  LogCapture log;
  EXPECT_FALSE(record_cooperation_event(9, QStringLiteral("东京展")));
  EXPECT_TRUE(log.contains(QStringLiteral("[事件记录失败] ")));
  EXPECT_FALSE(log.contains(QStringLiteral("[合作达成]")));
}

TEST_F(RecordsEvents, CooperationExhibitionsNewestFirstOnce) {
  // Read from the newest, the rows give B, then A with its blanks trimmed, then one without a name
  // that is skipped, then B again, which is dropped. The result is B, A. The 建档 entry is ignored
  // despite its separator, since its type differs.
  for (const char* content : {"合作达成｜B", "合作达成", "合作达成｜ A ", "合作达成｜B"})
    log_customer_event(4, QStringLiteral("合作达成"), QString::fromUtf8(content));
  log_customer_event(4, QStringLiteral("建档"), QStringLiteral("x｜C"));
  EXPECT_EQ(get_cooperation_exhibitions(4), QStringList({QStringLiteral("B"), QStringLiteral("A")}));
  EXPECT_TRUE(get_cooperation_exhibitions(0).isEmpty());
}

TEST_F(RecordsEvents, ProgressThrottle) {
  double t = 1000.0;
  _set_event_clock([&] { return t; });
  // Sets the clock to 1000 + dt and puts dt into the payload, so the loaded events show which
  // calls got through: 2.5 becomes p2.5.
  auto at = [&](double dt, qint64 cid, const char* kind) {
    t = 1000.0 + dt;
    log_message_event(cid, QString::fromUtf8(kind), QStringLiteral("p%1").arg(dt));
  };
  at(0.0, 5, "progress");
  at(1.0, 5, "progress");  // dropped, stamp not moved
  // Together with the drop at 1.0, this places the gap above 1.0 and at most 2.5.
  at(2.5, 5, "progress");  // measured from 0.0
  at(0.0 + 10, 6, "phase");
  at(1.0 + 10, 6, "progress");  // dropped: within the gap of the phase event
  at(1.5 + 10, 6, "done");      // other kinds are never dropped
  // Only 0.1 after customer 6's last event, yet stored, because the stamps are kept per customer.
  at(1.6 + 10, 7, "progress");  // customers don't throttle each other
  EXPECT_EQ(load_message_events(5), (std::vector<MessageEvent>{{"progress", "p0"}, {"progress", "p2.5"}}));
  EXPECT_EQ(load_message_events(6), (std::vector<MessageEvent>{{"phase", "p10"}, {"done", "p11.5"}}));
  EXPECT_EQ(load_message_events(7).size(), 1u);
}

TEST_F(RecordsEvents, MessageEventShapesAndLimits) {
  LogCapture log;
  log_message_event(0, QStringLiteral("phase"));
  log_message_event(-3, QStringLiteral("phase"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM message_events")), 0);
  EXPECT_TRUE(log.lines().isEmpty());
  EXPECT_TRUE(load_message_events(0).empty());

  log_message_event(8, QString(), QString(600, QChar(u'字')));
  EXPECT_EQ(text(QStringLiteral("SELECT kind FROM message_events")), QStringLiteral("event"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT length(payload) FROM message_events")), 500);
  EXPECT_EQ(text(QStringLiteral("SELECT created_at FROM message_events")).size(), 19);

  // Fifty events in quick succession are all stored, since the throttle drops only the progress
  // kind.
  for (int i = 0; i < 50; ++i) log_message_event(9, QStringLiteral("phase"), QString::number(i));
  auto ev = load_message_events(9);
  ASSERT_EQ(ev.size(), 40u);
  // The default limit keeps the newest 40 of 0 to 49 but returns them oldest first, so 10 leads
  // and 49 ends. With a limit of 16 the first is 34.
  EXPECT_EQ(ev.front().second, "10");
  EXPECT_EQ(ev.back().second, "49");
  ev = load_message_events(9, 16);
  ASSERT_EQ(ev.size(), 16u);
  EXPECT_EQ(ev.front().second, "34");
}

TEST_F(RecordsEvents, MessageEventFailures) {
  conn()->execute(QStringLiteral("DROP TABLE message_events"));
  conn()->commit();
  LogCapture log;
  log_message_event(3, QStringLiteral("phase"), QStringLiteral("x"));
  // The writer returns nothing, so this log line is the only sign of the failure.
  EXPECT_EQ(log.count(QStringLiteral("[事件写入失败] ")), 1);
  EXPECT_TRUE(load_message_events(3).empty());
}

TEST_F(RecordsEvents, WriterCommitsCallersUncommittedWorkAndReaderLeavesIt) {
  // A reader sees the thread's uncommitted write and leaves the transaction open.
  const qint64 cid = add_customer({{"name", "甲"}});
  // This opens a transaction without a WriteTransaction, so the event writer below treats the
  // connection as its own to commit, and the rename goes with it.
  conn()->execute(QStringLiteral("UPDATE customers SET name = '乙' WHERE id = ?"), {cid});
  ASSERT_TRUE(conn()->in_transaction());
  log_customer_event(cid, QStringLiteral("合作达成"), QStringLiteral("合作达成｜X"));
  EXPECT_EQ(get_cooperation_exhibitions(cid), QStringList{QStringLiteral("X")});
  auto other = open_file(DB_PATH, true);
  DbCursor cur = other->execute(QStringLiteral("SELECT name FROM customers WHERE id = ?"), {cid});
  EXPECT_EQ((*cur.fetchone())[0].toString(), QStringLiteral("乙"));
}

// Inside a caller's open write the record writers are a part of it: the caller's failure
// undoes their rows with its own, and their own failure leaves the caller's rows alone.
TEST_F(RecordsEvents, WritersInsideAnOpenWriteAreAPartOfIt) {
  const qint64 cid = add_customer({{"name", "甲"}});
  // A case is run twice: once with the caller failing after the write, once with the writer itself
  // failing. The second run uses failing if it is set, and otherwise repeats write with a trigger
  // refusing inserts into the refused table.
  struct Case {
    const char* what;
    QString rows;     // counts what the writer stored
    QString refused;  // a table whose inserts fail, or none
    std::function<void()> write;
    std::function<void()> failing;
  };
  const auto card = [](const char* organizer) {
    return [organizer] { upsert_customer({{"full_name", "辛方有限公司"}, {"organizer_id", organizer}}); };
  };
  // The card case names no refused table because the caller's own row also goes into customers,
  // and a trigger there would refuse it too. It fails through its organizer value instead, and its
  // count selects by full_name to leave the caller's row out.
  const Case cases[] = {
      {"timeline entry", QStringLiteral("SELECT COUNT(*) FROM customer_events"), QStringLiteral("customer_events"),
       [&] { log_customer_event(cid, QStringLiteral("合作达成")); }, {}},
      {"conversation event", QStringLiteral("SELECT COUNT(*) FROM message_events"), QStringLiteral("message_events"),
       [&] { log_message_event(cid, QStringLiteral("phase"), QStringLiteral("x")); }, {}},
      {"resume mark", QStringLiteral("SELECT COUNT(*) FROM build_tasks"), QStringLiteral("build_tasks"),
       [&] { build_task_set(QStringLiteral("k"), QStringLiteral("saved"), cid); }, {}},
      {"card on the thread's connection", QStringLiteral("SELECT COUNT(*) FROM customers WHERE full_name = '辛方有限公司'"),
       {}, card("1"), card("abc")},
  };
  const QString mine = QStringLiteral("SELECT COUNT(*) FROM customers WHERE name = '调用方'");
  const auto callers_row = [](WriteTransaction& tx) {
    tx->execute(QStringLiteral("INSERT INTO customers (name) VALUES ('调用方')"));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    _reset_event_throttle();
    try {
      WriteTransaction tx;
      callers_row(tx);
      c.write();
      // Leaves the block before any commit, so the transaction is rolled back. Had the writer
      // committed as it does on its own, the caller's row would survive and the first count would
      // be 1.
      throw DbError(1, QStringLiteral("the caller failed"));
    } catch (const DbError&) {
    }
    EXPECT_EQ(scalar(mine), 0);
    EXPECT_EQ(scalar(c.rows), 0);

    if (!c.refused.isEmpty()) {
      conn()->execute(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON %1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                          .arg(c.refused));
      conn()->commit();
    }
    _reset_event_throttle();
    {
      WriteTransaction tx;
      callers_row(tx);
      // The writer has to contain its failure: an exception here would skip the commit.
      // RAISE(ABORT) undoes only the failing statement, so the caller's earlier insert is still
      // pending and can be committed.
      c.failing ? c.failing() : c.write();
      tx.commit();
    }
    EXPECT_EQ(scalar(mine), 1);
    EXPECT_EQ(scalar(c.rows), 0);
    // Clears the committed row so that the next case counts from 0, and drops the trigger because
    // the next case creates one under the same name.
    conn()->execute(QStringLiteral("DELETE FROM customers WHERE name = '调用方'"));
    if (!c.refused.isEmpty()) conn()->execute(QStringLiteral("DROP TRIGGER refuse"));
    conn()->commit();
  }
}

}  // namespace
}  // namespace vm
