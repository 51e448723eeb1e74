// Customer show links: the sync during work, the start-up fill, quarter labels, and the
// column write that carries a show list.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/config_store.h"
#include "records/customer_record.h"
#include "records_fixture.h"
#include "records/upsert_customer.h"
#include "db/write_lock.h"
#include "records/customer_exhibition_links.h"
#include "support/log_capture.h"

namespace vm {
namespace {

using test::LogCapture;

// The expected label wherever a show has no readable date: the code falls back to the quarter of
// today in Beijing.
QString current_quarter() { return quarter_label_of(get_beijing_time().date()); }

class RecordsLinks : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    // Most tests below expect the link rows to follow a write of the customer's show list, so the
    // link handling is installed before any customer is written.
    install_customer_exhibition_links();
    RecordsDbTest::SetUp();
  }
  QStringList links(qint64 cid) {
    // Ordering by id returns the names as they were inserted, so comparing lists also checks the
    // order in which links are added.
    return column(QStringLiteral("SELECT exhibition_name FROM customer_exhibitions WHERE customer_id = ? ORDER BY id"),
                  {cid});
  }
  int sync(qint64 cid, const QString& list, const QString& industry = {}) {
    // Nothing is committed here. The checks see the result because they read through the same
    // pooled connection.
    DbCursor cur = conn()->cursor();
    return sync_customer_exhibitions(cur, cid, list, industry);
  }
};

TEST(RecordsQuarter, Labels) {
  EXPECT_EQ(_quarter_label(QStringLiteral("2026-11-18")), "2026Q4");
  EXPECT_EQ(_quarter_label(QStringLiteral("2026-03-31 23:59")), "2026Q1");
  EXPECT_EQ(_quarter_label(QStringLiteral("2026-04-01")), "2026Q2");
  EXPECT_EQ(_quarter_label(QStringLiteral("2026-3-05")), "2026Q1");  // one-digit month
  // Empty text, a word and a date with the year last are not readable as dates, so they get the
  // current quarter.
  for (const char* s : {"", "待定", "18-11-2026"}) EXPECT_EQ(_quarter_label(QString::fromUtf8(s)), current_quarter());
}

TEST_F(RecordsLinks, AddsNewDeletesGoneKeepsStayers) {
  const qint64 cid = add_customer({{"industry", "照明"}});
  // A and C carry old, recognisable values. After a sync to "A,B", C must be gone, and A must
  // still have them, which shows that its row was left alone and not deleted and inserted again.
  conn()->execute(QStringLiteral("INSERT INTO customer_exhibitions (customer_id, exhibition_name, industry, quarter, "
                                 "created_at) VALUES (?, 'A', '旧', '2020Q1', 'then'), (?, 'C', '旧', '2020Q1', 'then')"),
                  {cid, cid});
  conn()->commit();
  EXPECT_EQ(sync(cid, QStringLiteral("A,B")), 2);
  EXPECT_EQ(links(cid), QStringList({"A", "B"}));
  EXPECT_EQ(text(QStringLiteral("SELECT industry || quarter || created_at FROM customer_exhibitions WHERE "
                                "exhibition_name = 'A'")),
            QStringLiteral("旧2020Q1then"));
  // No industry was passed, so the new link takes the customer's own.
  EXPECT_EQ(text(QStringLiteral("SELECT industry || '/' || quarter FROM customer_exhibitions WHERE "
                                "exhibition_name = 'B'")),
            QStringLiteral("照明/") + current_quarter());
  // 19 characters is the length of a full timestamp such as 2026-01-31 08:00:00.
  EXPECT_EQ(text(QStringLiteral("SELECT created_at FROM customer_exhibitions WHERE exhibition_name = 'B'")).size(),
            19);
  // The result is the number of shows in the list, not of rows changed: nothing is new here, yet
  // it is 2. The other industry does not touch existing links.
  EXPECT_EQ(sync(cid, QStringLiteral("A,B"), QStringLiteral("别的")), 2);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customer_exhibitions")), 2);
}

TEST_F(RecordsLinks, SplitsRepeatsAndBlanks) {
  const qint64 cid = add_customer({});
  // Five separators are mixed here, with a repeat of A and blank parts. Two distinct names remain.
  EXPECT_EQ(sync(cid, QStringLiteral(" A ，；A | 、B;")), 2);
  EXPECT_EQ(links(cid), QStringList({"A", "B"}));
  // An empty list removes the customer's links instead of being ignored.
  EXPECT_EQ(sync(cid, QString()), 0);
  EXPECT_TRUE(links(cid).isEmpty());
  // Missing customer: empty industry, still linked.
  EXPECT_EQ(sync(999, QStringLiteral("X")), 1);
  EXPECT_EQ(text(QStringLiteral("SELECT industry FROM customer_exhibitions WHERE customer_id = 999")), QString());
}

TEST_F(RecordsLinks, ManyStaleNamesAreDeletedInChunks) {
  const qint64 cid = add_customer({});
  QStringList many;
  // The quotes in the names would break any SQL that pasted them in as text.
  for (int i = 0; i < 2100; ++i) many << QStringLiteral("展会'%1\"").arg(i);
  EXPECT_EQ(sync(cid, many.join(QLatin1Char(','))), 2100);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customer_exhibitions")), 2100);
  LogCapture log;
  // This leaves 2099 names to delete. SQLite limits the parameters of one statement, so they
  // cannot safely go into a single one.
  EXPECT_EQ(sync(cid, QStringLiteral("展会'7\"")), 1);
  EXPECT_EQ(links(cid), QStringList{QStringLiteral("展会'7\"")});
  // A failed sync is logged and swallowed, so the log has to be checked too.
  EXPECT_FALSE(log.contains(QStringLiteral("关系表同步跳过")));
}

TEST_F(RecordsLinks, MissingTableIsLoggedAndAbsorbed) {
  const qint64 cid = add_customer({});
  conn()->execute(QStringLiteral("DROP TABLE customer_exhibitions"));
  conn()->commit();
  LogCapture log;
  DbCursor cur = conn()->cursor();
  // The links are secondary to the column: with their table gone the update still reports 1
  // changed row, and the show list is saved.
  EXPECT_EQ(update_customer(cur, cid, {{"exhibition_ids", "A"}}), 1);
  conn()->commit();
  EXPECT_TRUE(log.contains(QStringLiteral("[客户展会] 关系表同步跳过 cid=%1: ").arg(cid)));
  EXPECT_EQ(text(QStringLiteral("SELECT exhibition_ids FROM customers")), QStringLiteral("A"));
}

TEST_F(RecordsLinks, UpdateCustomerKeepsLinksInStep) {
  const qint64 cid = add_customer({{"industry", "旧行业"}});
  DbCursor cur = conn()->cursor();
  EXPECT_EQ(update_customer(cur, cid, {{"exhibition_ids", "A,B"}}), 1);
  EXPECT_EQ(column(QStringLiteral("SELECT industry FROM customer_exhibitions ORDER BY id")),
            QStringList({"旧行业", "旧行业"}));
  // Industry and shows change in the same call, and the new link must get the new industry, not
  // the one stored before.
  EXPECT_EQ(update_customer(cur, cid, {{"industry", "新行业"}, {"exhibition_ids", "A,B,C"}}), 1);
  EXPECT_EQ(text(QStringLiteral("SELECT industry FROM customer_exhibitions WHERE exhibition_name = 'C'")),
            QStringLiteral("新行业"));
  EXPECT_EQ(update_customer(cur, cid, {{"exhibition_ids", ""}}), 1);
  EXPECT_EQ(links(cid), QStringList());
  // Sets the state that the rollback below must return to: an empty list with no links.
  conn()->commit();
  // A rollback undoes the column write and its links together.
  update_customer(cur, cid, {{"exhibition_ids", "Z"}});
  conn()->rollback();
  EXPECT_EQ(links(cid), QStringList());
  EXPECT_EQ(text(QStringLiteral("SELECT exhibition_ids FROM customers")), QString());
}

TEST_F(RecordsLinks, StartupFillUsesScheduleQuarterAndOnlyAdds) {
  const qint64 a = add_customer({{"exhibition_ids", "东京展,待定展"}, {"industry", "照明"}});
  const qint64 b = add_customer({{"exhibition_ids", "没排期展"}});
  // A customer with a NULL show list adds no row and must not stop the fill.
  add_customer({{"exhibition_ids", QVariant()}});
  conn()->execute(QStringLiteral("INSERT INTO customer_exhibitions (customer_id, exhibition_name) VALUES (?, '旧展')"),
                  {b});
  conn()->commit();
  // One show has a date range, one has text that is not a date, and 没排期展 has no entry at all. Only
  // the first takes its quarter from the schedule: November 2026 is 2026Q4.
  CONFIG.set("exhibition_schedules", {{"东京展", "2026.11.18-11.20"}, {"待定展", "待定"}});
  LogCapture log;
  _p2_backfill_customer_exhibitions(conn()->raw());
  conn()->commit();
  // Three rows: two for the first customer and one for the second.
  EXPECT_TRUE(log.contains(QStringLiteral("[P2回填] 客户展会关系表补 3 行（幂等，不删旧行）")));
  EXPECT_EQ(text(QStringLiteral("SELECT quarter || industry FROM customer_exhibitions WHERE exhibition_name = '东京展'")),
            QStringLiteral("2026Q4照明"));
  EXPECT_EQ(text(QStringLiteral("SELECT quarter FROM customer_exhibitions WHERE exhibition_name = '待定展'")),
            current_quarter());
  // 旧展 is not in the customer's list but stays. Unlike the sync, the fill does not delete links.
  EXPECT_EQ(links(b), QStringList({"旧展", "没排期展"}));
  EXPECT_EQ(links(a).size(), 2);
  log.clear();
  _p2_backfill_customer_exhibitions(conn()->raw());
  // A second fill finds nothing to add and logs nothing.
  EXPECT_TRUE(log.lines().isEmpty());
}

// Later starts read only the customers whose show list changed since the last fill,
// however it was changed.
TEST_F(RecordsLinks, LaterStartsFillWhatChangedSince) {
  const qint64 a = add_customer({{"exhibition_ids", "甲展"}});
  _p2_backfill_customer_exhibitions(conn()->raw());
  conn()->commit();
  ASSERT_EQ(links(a), QStringList({"甲展"}));
  // Plain SQL goes round update_customer, so the fill has to notice the change without help from
  // the write path.
  conn()->execute(QStringLiteral("UPDATE customers SET exhibition_ids = '甲展,乙展' WHERE id = ?"), {a});
  const qint64 b = add_customer({{"exhibition_ids", "丙展"}});
  conn()->commit();
  LogCapture log;
  _p2_backfill_customer_exhibitions(conn()->raw());
  conn()->commit();
  // The two rows are 乙展 for the changed customer and 丙展 for the new one; 甲展 was linked by the
  // first fill.
  EXPECT_TRUE(log.contains(QStringLiteral("[P2回填] 客户展会关系表补 2 行（幂等，不删旧行）"))) << log.lines().join('\n').toStdString();
  EXPECT_EQ(links(a), QStringList({"甲展", "乙展"}));
  EXPECT_EQ(links(b), QStringList({"丙展"}));
  log.clear();
  _p2_backfill_customer_exhibitions(conn()->raw());
  EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(RecordsLinks, CardWritePathLinksShows) {
  UpsertResult r;
  {
    WriteGuard g;
    r = upsert_customer({{"full_name", "甲方有限公司"}, {"exhibition_ids", "A展，B展"}, {"industry", "照明"}},
                        &conn()->raw());
    // On a connection passed in, the caller ends the transaction. It does so while the guard is
    // still held, so no other guarded writer gets in before the commit.
    conn()->commit();
  }
  EXPECT_EQ(links(r.id), QStringList({"A展", "B展"}));
  EXPECT_EQ(text(QStringLiteral("SELECT industry FROM customer_exhibitions LIMIT 1")), QStringLiteral("照明"));
  // A matched customer keeps its stored list; the links follow the stored list.
  conn()->execute(QStringLiteral("DELETE FROM customer_exhibitions WHERE exhibition_name = 'B展'"));
  conn()->commit();
  // C展 is offered but not taken, as the customer already has a list. The same call brings back the
  // B展 link deleted above, because the links are rebuilt from the stored list.
  EXPECT_EQ(upsert_customer({{"full_name", "甲方有限公司"}, {"exhibition_ids", "C展"}}).id, r.id);
  EXPECT_EQ(text(QStringLiteral("SELECT exhibition_ids FROM customers")), QStringLiteral("A展，B展"));
  EXPECT_EQ(links(r.id), QStringList({"A展", "B展"}));
  // The caller's rollback removes the new customer together with its links.
  {
    WriteGuard g;
    const UpsertResult other = upsert_customer({{"company", "乙方"}, {"exhibition_ids", "D展"}}, &conn()->raw());
    EXPECT_EQ(other.action, "created");
    // The upsert reported "created", yet the customer and its links are not final until the caller
    // commits.
    conn()->rollback();
    EXPECT_TRUE(links(other.id).isEmpty());
  }
}

TEST_F(RecordsLinks, StartupFillReadFailure) {
  conn()->execute(QStringLiteral("DROP TABLE customers"));
  conn()->commit();
  LogCapture log;
  // With no customers table to read, the fill logs one failure and returns without throwing, so a
  // start is not stopped by it.
  _p2_backfill_customer_exhibitions(conn()->raw());
  EXPECT_EQ(log.count(QStringLiteral("[P2回填] 读客户展会失败：")), 1);
}

}  // namespace
}  // namespace vm
