/*
 * Exercises the links between customers and intel, and the audit trail for refused intel, against
 * a fresh schema. A link starts as unread or pending, promotion later turns pending links into
 * unread ones within a seven-day window, and a daily count reads the same table. Audit rows take
 * another path: if the caller has a transaction open they wait until it ends, then are written
 * whether it was committed or rolled back. Several tests drop or replace a table on purpose, to
 * show that a failure is logged or gives a neutral result.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "db/write_lock.h"
#include "exhibitions/cluster_id.h"
#include "intel/intel_records.h"
#include "intel_fixture.h"
#include "support/log_capture.h"

namespace vm::test {
namespace {

class IntelRecordsTest : public IntelDbTest {
 protected:
  // A null cluster is swapped for an empty string, so a link without a cluster holds empty text.
  // The commit closes the transaction before the test goes on.
  qint64 add_link(qint64 cid, const QString& date, const QString& status, const QString& ex,
                  const QString& industry, const QString& cluster = QString()) {
    DbCursor c = conn()->execute(
        QStringLiteral("INSERT INTO customer_intel (customer_id, intel_id, intel_date, status, target_exhibition, "
                       "industry, cluster_id) VALUES (?, 1, ?, ?, ?, ?, ?)"),
        {cid, date, status, ex, industry, cluster.isNull() ? QString(QLatin1String("")) : cluster});
    const qint64 id = c.lastrowid();
    conn()->commit();
    return id;
  }
  QString status_of(qint64 id) { return text(QStringLiteral("SELECT status FROM customer_intel WHERE id = ?"), {id}); }
};

// Today counts as one of the seven days, so the start is today minus six: 2024-03-05 goes back
// past 29 February to 2024-02-28.
TEST_F(IntelRecordsTest, WindowStartIsSixDaysBackAcrossMonthYearAndLeapDay) {
  const struct {
    QDate today;
    const char* start;
  } cases[] = {
      {{2026, 5, 20}, "2026-05-14"}, {{2026, 3, 3}, "2026-02-25"}, {{2026, 1, 4}, "2025-12-29"},
      {{2024, 3, 5}, "2024-02-28"},  {{2024, 3, 6}, "2024-02-29"}, {{2026, 12, 31}, "2026-12-25"},
  };
  for (const auto& k : cases) {
    // The pinned day is global state; TearDown clears it, so the last value set here doesn't reach
    // other tests.
    set_exh_today(k.today);
    EXPECT_EQ(radar_window_start(), QString::fromUtf8(k.start)) << k.today.toString().toStdString();
  }
}

TEST_F(IntelRecordsTest, InsertWritesNamedColumnsStatusAndTruncatedFit) {
  // Declared first and so released last: the lock is held until after the commit.
  WriteGuard g;
  DbCursor c = conn()->cursor();
  EXPECT_EQ(_insert_customer_intel(c, 5, 9, day(0), QStringLiteral("越南机床展"), QStringLiteral("工业"), 72.9,
                                   QStringLiteral("理由"), QStringLiteral("ice")),
            QStringLiteral("unread"));
  // The flag after the stage makes the link pending in place of unread. The score is cut towards
  // zero, so -3.5 is stored as -3, where rounding down would give -4.
  EXPECT_EQ(_insert_customer_intel(c, 5, 10, day(0), QStringLiteral("越南机床展"), QStringLiteral("工业"), -3.5,
                                   QString(), QStringLiteral("ice"), true,
                                   IntelLinkExtra{{QStringLiteral("cluster_id"), QStringLiteral("c1")},
                                                  {QStringLiteral("tenant_id"), QStringLiteral("custom")},
                                                  {QStringLiteral("sales_name"), QStringLiteral("王")}}),
            QStringLiteral("pending"));
  conn()->commit();
  // Ordering by id makes rows[0] the first insert and rows[1] the one with the extra columns.
  DbCursor r = conn()->execute(QStringLiteral(
      "SELECT intel_id, status, fit_score, fit_reason, stage_at_push, cluster_id, tenant_id, sales_name "
      "FROM customer_intel ORDER BY id"));
  const auto rows = r.fetchall();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][2].toLongLong(), 72);
  EXPECT_EQ(rows[0][5].toString(), QString());  // column default
  EXPECT_EQ(rows[1][1].toString(), QStringLiteral("pending"));
  EXPECT_EQ(rows[1][2].toLongLong(), -3);
  EXPECT_EQ(rows[1][5].toString(), QStringLiteral("c1"));
  EXPECT_EQ(rows[1][7].toString(), QStringLiteral("王"));
}

TEST_F(IntelRecordsTest, InsertRefusesAnyOtherExtraColumnBeforeSql) {
  WriteGuard g;
  DbCursor c = conn()->cursor();
  // The keys of the extras become column names, which can't be bound as parameters, so they are
  // checked against a fixed set. A real column such as status is refused too, since the function
  // sets it itself.
  for (const QString& bad : {QStringLiteral("status"), QStringLiteral("x) VALUES (1); DROP TABLE customers; --")}) {
    EXPECT_THROW(_insert_customer_intel(c, 1, 1, day(0), QString(), QString(), 1, QString(), QString(), false,
                                        IntelLinkExtra{{bad, 1}}),
                 std::invalid_argument);
  }
  conn()->commit();
  // The table can still be counted and is empty, so the refusal came before any SQL ran.
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customer_intel")), 0);
}

TEST_F(IntelRecordsTest, PromotionPicksOldestQueuedLinkOfTheContextInsideTheWindow) {
  const QString ex = QStringLiteral("越南机床展");
  const QString ind = QStringLiteral("工业");
  const QString cluster = radar_cluster_id(ex);
  // The window starts at day -6, so this link is one day too old and must stay pending to the end.
  const qint64 too_old = add_link(1, day(-7), QStringLiteral("pending"), ex, ind);
  const qint64 later = add_link(1, day(-1), QStringLiteral("pending"), ex, ind);
  const qint64 same_day_high = add_link(1, day(-3), QStringLiteral("pending"), ex, ind);
  // Belongs to another exhibition by name and qualifies through its cluster id alone.
  const qint64 by_cluster = add_link(1, day(-3), QStringLiteral("pending"), QStringLiteral("别的展"), ind, cluster);
  // This link and the next two each miss one condition: industry, status or customer. They are
  // older than day -3, so any of them would be picked first if its condition were not applied.
  add_link(1, day(-5), QStringLiteral("pending"), ex, QStringLiteral("家居"));
  add_link(1, day(-5), QStringLiteral("unread"), ex, ind);
  add_link(2, day(-6), QStringLiteral("pending"), ex, ind);

  WriteGuard g;
  DbCursor c = conn()->cursor();
  // Without an industry, missing or empty, nothing is promoted, although matching links are
  // waiting.
  EXPECT_EQ(_promote_next_pending_intel(c, 1, ex, std::nullopt), std::nullopt);
  EXPECT_EQ(_promote_next_pending_intel(c, 1, ex, QStringLiteral("")), std::nullopt);
  // Each call promotes one link, oldest date first. Two share day -3, and the one added earlier,
  // which also matches by exhibition name, goes before the cluster match; day -1 follows, and the
  // fourth call finds nothing left.
  EXPECT_EQ(_promote_next_pending_intel(c, 1, ex, ind), same_day_high);
  EXPECT_EQ(_promote_next_pending_intel(c, 1, ex, ind), by_cluster);
  EXPECT_EQ(_promote_next_pending_intel(c, 1, ex, ind), later);
  EXPECT_EQ(_promote_next_pending_intel(c, 1, ex, ind), std::nullopt);
  conn()->commit();
  EXPECT_EQ(status_of(too_old), QStringLiteral("pending"));
  // Three promoted links plus the one that was unread from the start.
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customer_intel WHERE customer_id = 1 AND status = 'unread'")),
            4);
}

TEST_F(IntelRecordsTest, PromotionFailureIsLoggedAndGivesNone) {
  conn()->execute(QStringLiteral("DROP TABLE customer_intel"));
  conn()->commit();
  LogCapture log;
  DbCursor c = conn()->cursor();
  // A database error gives the same result as an empty queue, so the log line is what tells the
  // two apart.
  EXPECT_EQ(_promote_next_pending_intel(c, 1, QStringLiteral("展"), QStringLiteral("工业")), std::nullopt);
  EXPECT_TRUE(log.contains(QStringLiteral("[雷达补位] 失败：")));
}

TEST_F(IntelRecordsTest, PushedTodayCountsTheSalespersonAndNamelessLinks) {
  // Links without a salesperson count towards everyone: 王 has 2 of his own plus 2 nameless, which
  // makes 4, and 赵 has just the 2 nameless. With no name given, all 5 of the day count.
  for (const char* name : {"王", "王", "李", "", ""}) {
    conn()->execute(QStringLiteral("INSERT INTO customer_intel (customer_id, intel_id, intel_date, sales_name) "
                                   "VALUES (1, 1, ?, ?)"),
                    {day(0), QString::fromUtf8(name)});
  }
  conn()->execute(QStringLiteral("INSERT INTO customer_intel (customer_id, intel_id, intel_date) VALUES (1, 1, ?)"),
                  {day(-1)});
  conn()->commit();
  DbCursor c = conn()->cursor();
  EXPECT_EQ(_p2_pushed_today(c, day(0)), 5);
  EXPECT_EQ(_p2_pushed_today(c, day(0), QStringLiteral("")), 5);
  EXPECT_EQ(_p2_pushed_today(c, day(0), QStringLiteral("王")), 4);
  EXPECT_EQ(_p2_pushed_today(c, day(0), QStringLiteral("赵")), 2);
  EXPECT_EQ(_p2_pushed_today(c, QStringLiteral("1999-01-01")), 0);
  conn()->execute(QStringLiteral("DROP TABLE customer_intel"));
  conn()->commit();
  // A failed count gives 0, the same as a day without links.
  EXPECT_EQ(_p2_pushed_today(c, day(0)), 0);
}

class RejectedAuditTest : public IntelRecordsTest {
 protected:
  IntelClass verdict() {
    IntelClass cls;
    cls.signal_type = QStringLiteral("expo_ad");
    cls.reject_reason = QStringLiteral("招展广告");
    return cls;
  }
  // Without a row_id the audit row gets an id of its own; with one, that id is the key under which
  // a later refusal replaces the earlier.
  static RejectedIntel rej(const QString& content, std::optional<qint64> row_id = std::nullopt) {
    RejectedIntel r;
    r.content = content;
    r.row_id = row_id;
    return r;
  }
  // The recorder creates the table itself, so this is called after at least one refusal has been
  // recorded.
  qint64 audit_rows() { return scalar(QStringLiteral("SELECT COUNT(*) FROM p1_rejected_intel")); }
};

TEST_F(RejectedAuditTest, AuditRowSurvivesTheCallersRollbackAndTheCallersRowsDoNot) {
  {
    WriteGuard g;
    auto c = conn();
    c->execute(QStringLiteral("INSERT INTO daily_intel (content) VALUES ('写了一半')"));
    // The caller's insert has opened a transaction, so the audit row is queued. Written at once on
    // this connection, it would vanish with the rollback below.
    _record_rejected_intel(verdict(), rej(QStringLiteral("招展")));
    EXPECT_TRUE(c->in_transaction());  // the caller's writes are still its own
    c->rollback();
  }
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM daily_intel")), 0);
  EXPECT_EQ(audit_rows(), 1);
  EXPECT_EQ(text(QStringLiteral("SELECT reject_reason FROM p1_rejected_intel")), QStringLiteral("招展广告"));
}

TEST_F(RejectedAuditTest, QueuedAuditRowIsWrittenAfterCommitAndOnClose) {
  {
    WriteGuard g;
    auto c = conn();
    c->execute(QStringLiteral("INSERT INTO daily_intel (content) VALUES ('a')"));
    _record_rejected_intel(verdict(), rej(QStringLiteral("x")));
    // The commit stores the caller's row and then lets the queued audit row through.
    c->commit();
  }
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM daily_intel")), 1);
  EXPECT_EQ(audit_rows(), 1);
  {
    auto c = conn();
    c->execute(QStringLiteral("INSERT INTO daily_intel (content) VALUES ('b')"));
    _record_rejected_intel(verdict(), rej(QStringLiteral("y")));
    // Closing with a transaction open discards 'b' but still writes the queued 'y', so daily_intel
    // stays at 1 while the audit count rises to 2. The counts below fetch the connection anew.
    c->close();  // the pooled close rolls back
  }
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM daily_intel")), 1);
  EXPECT_EQ(audit_rows(), 2);
}

TEST_F(RejectedAuditTest, AuditCutsContentKeepsOneRowPerIdAndStoresEmptyTexts) {
  const QString emoji = QStringLiteral("😀");
  QString longText;
  for (int i = 0; i < 5000; ++i) longText += emoji;
  // No transaction is open here, so the row is written straight away and can be counted without a
  // commit.
  _record_rejected_intel(verdict(), rej(longText, 42));
  IntelClass bare;
  // The same id again, now with an empty verdict: the row is replaced as a whole, and its missing
  // texts are stored as empty strings, not as NULL.
  _record_rejected_intel(bare, rej(QStringLiteral("later"), 42));
  EXPECT_EQ(audit_rows(), 1);
  DbCursor r = conn()->execute(QStringLiteral("SELECT content, tags, signal_type, reject_reason, rejected_at "
                                              "FROM p1_rejected_intel WHERE id = 42"));
  const auto row = r.fetchone();
  ASSERT_TRUE(row);
  EXPECT_EQ((*row)[0].toString(), QStringLiteral("later"));
  EXPECT_FALSE((*row)[1].isNull());
  EXPECT_EQ((*row)[3].toString(), QString());
  // 19 characters is the length of a date and a time to the second.
  EXPECT_EQ((*row)[4].toString().size(), 19);
  _record_rejected_intel(verdict(), rej(longText));
  // The cut goes by whole characters. Each emoji takes two QString units, so cutting at 4000 units
  // would leave just 2000 of them.
  EXPECT_EQ(scalar(QStringLiteral("SELECT length(content) FROM p1_rejected_intel WHERE id <> 42")), 4000);
}

TEST_F(RejectedAuditTest, AFailedAuditWriteIsLoggedAndLeavesTheCallerAlone) {
  // A view of that name: the create statement passes, the insert fails.
  conn()->execute(QStringLiteral("CREATE VIEW p1_rejected_intel AS SELECT 1 AS id"));
  conn()->commit();
  LogCapture log;
  WriteGuard g;
  auto c = conn();
  c->execute(QStringLiteral("INSERT INTO daily_intel (content) VALUES ('kept')"));
  _record_rejected_intel(verdict(), rej(QStringLiteral("x")));
  c->commit();
  // Checked after the commit, because the queued audit write is not tried before the caller's
  // transaction has ended.
  EXPECT_TRUE(log.contains(QStringLiteral("[拒单审计] 写入失败：")));
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM daily_intel")), 1);
}

}  // namespace
}  // namespace vm::test
