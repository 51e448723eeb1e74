// The situation of a stored customer, and the record-keeping statistics.
#include <gtest/gtest.h>

#include "records/customer_situation.h"
#include "records/record_stats.h"
#include "records_fixture.h"
#include "support/log_capture.h"

namespace vm {
namespace {

using test::LogCapture;

// Stores customers and asks situation_for_customer which group they belong to, then checks the
// counts behind the record-keeping statistics. The situation follows from the stored status,
// whether a chat digest exists, and the calendar days since the last interaction, counted up to
// this fixed day so that the results do not drift with the clock. Both parts answer instead of
// throwing when a table is gone: the situation falls back to "all", the statistics to an empty
// list or 0.
const QDate TODAY(2026, 6, 15);

class RecordsSituation : public test::RecordsDbTest {};

struct SitCase {
  const char* status;
  const char* digest;
  int days;  // days since the last interaction; 9999: none
  const char* expected;
};

TEST_F(RecordsSituation, Table) {
  // Partner and dormant statuses win whatever the dates say. For 跟进中 the limit lies between 14 and
  // 15 silent days, and a missing or future date counts as no silence. 待破冰 with a blank digest
  // stays "ice" however old it is, but with a digest it follows the same 14-day limit.
  const SitCase cases[] = {
      {"合作客户", "", 100, "partner"},    {" 合作客户 ", "x", 0, "partner"}, {"已关闭", "x", 1, "dormant"},
      {"休眠", "", 9999, "dormant"},       {"需激活", "", 0, "activate"},     {"跟进中", "", 15, "activate"},
      {"跟进中", "", 14, "following"},     {"跟进中", "", 9999, "following"}, {"跟进中", "", -3, "following"},
      {"待破冰", "", 20, "ice"},           {"待破冰", "   ", 20, "ice"},     {"待破冰", "想了解", 20, "activate"},
      {"待破冰", "想了解", 14, "following"}, {"", "", 200, "ice"},         {"静默中", "想了解", 0, "following"},
  };
  for (const auto& c : cases) {
    CustomerFields f = {{"status", QString::fromUtf8(c.status)}, {"chat_digest", QString::fromUtf8(c.digest)}};
    // The late hour shows that dates are subtracted, not hours: 15 days back is 2026-05-31 23:59,
    // less than 15 full days before the evening of the 15th, yet it counts as 15.
    if (c.days != 9999) f.push_back({"last_interaction", TODAY.addDays(-c.days).toString("yyyy-MM-dd 23:59")});
    const qint64 cid = add_customer(f);
    EXPECT_EQ(situation_for_customer(cid, TODAY), QString::fromUtf8(c.expected))
        << c.status << "/" << c.digest << "/" << c.days;
  }
}

TEST_F(RecordsSituation, EdgeInputs) {
  EXPECT_EQ(situation_for_customer(0), "all");
  EXPECT_EQ(situation_for_customer(12345), "all");
  const qint64 slashes = add_customer({{"status", "跟进中"}, {"last_interaction", "2024/03/09 10:00"}});
  EXPECT_EQ(situation_for_customer(slashes, TODAY), "following");  // 0 silent days
  // A date without leading zeros (an imported row) still counts its silent days.
  const qint64 short_date = add_customer({{"status", "跟进中"}, {"last_interaction", "2026-5-1"}});
  // From 1 May to 15 June is 45 days, well over the limit. Were the short form unreadable, as the
  // slashes above are, the result would be "following".
  EXPECT_EQ(situation_for_customer(short_date, TODAY), "activate");
  // Without `today` the Beijing clock decides.
  const qint64 old = add_customer({{"status", "跟进中"}, {"last_interaction", "2001-01-01 10:00"}});
  EXPECT_EQ(situation_for_customer(old), "activate");
}

TEST_F(RecordsSituation, SeesTheCallersUncommittedWriteAndLeavesIt) {
  const qint64 cid = add_customer({{"status", "待破冰"}});
  conn()->execute(QStringLiteral("UPDATE customers SET status = '合作客户' WHERE id = ?"), {cid});
  // The new status is not committed yet, so the lookup must read through the caller's connection,
  // and the next line checks that it did not end the transaction.
  EXPECT_EQ(situation_for_customer(cid, TODAY), "partner");
  ASSERT_TRUE(conn()->in_transaction());
  conn()->commit();
  // A second connection sees committed data only, so this proves that the caller's commit still
  // had the update to write.
  auto other = open_file(DB_PATH, true);
  DbCursor cur = other->execute(QStringLiteral("SELECT status FROM customers WHERE id = ?"), {cid});
  EXPECT_EQ((*cur.fetchone())[0].toString(), QStringLiteral("合作客户"));
}

TEST_F(RecordsSituation, UnreadableDatabaseGivesAll) {
  conn()->execute(QStringLiteral("DROP TABLE customers"));
  conn()->commit();
  EXPECT_EQ(situation_for_customer(1, TODAY), "all");
}

class RecordsStats : public test::RecordsDbTest {};

TEST_F(RecordsStats, EmptyTableGivesZeros) {
  const FillStats s = customer_fill_stats();
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(format_fill_stats(s), QStringLiteral("[建档质量] 总数 0｜缺全称 0｜缺电话 0｜缺产品线 0｜缺客户类型 0｜缺主营 0"));
  EXPECT_EQ(_style_sample_count(), 0);
}

TEST_F(RecordsStats, CountsMissingFields) {
  add_customer({{"full_name", "甲有限公司"}, {"phone", QVariant()}, {"product_line", "未分类"},
                {"customer_type", "工厂"}, {"product_subline", "灯具"}});
  add_customer({{"phone", ""}, {"product_line", "照明"}, {"full_name", " "}});
  add_customer({{"phone", "138"}});
  conn()->execute(QStringLiteral("INSERT INTO style_samples (orig, edit) VALUES ('a', 'b')"));
  conn()->commit();
  const FillStats s = customer_fill_stats();
  // One missing full name, the third row's: the single blank in the second row counts as filled.
  // The phone is missing as NULL and as an empty string, and 未分类 counts as no product line. The
  // last two are 2 because only the first row has a type and a subline.
  const FillStats expected = {{"总数", 3}, {"缺全称", 1}, {"缺电话", 2}, {"缺产品线", 2}, {"缺客户类型", 2},
                              {"缺主营", 2}};
  EXPECT_EQ(s, expected);
  EXPECT_EQ(_style_sample_count(), 1);
}

TEST_F(RecordsStats, OldTableAndMissingTables) {
  auto c = conn();
  c->execute(QStringLiteral("DROP TABLE customers"));
  c->execute(QStringLiteral("CREATE TABLE customers (id INTEGER PRIMARY KEY, full_name TEXT, phone TEXT, "
                            "product_line TEXT, product_subline TEXT)"));
  c->execute(QStringLiteral("INSERT INTO customers (phone) VALUES ('1')"));
  c->execute(QStringLiteral("DROP TABLE style_samples"));
  c->commit();
  const FillStats s = customer_fill_stats();
  ASSERT_EQ(s.size(), 6u);
  // A column the old table lacks reports -1, which cannot be mistaken for a real count, and the
  // other figures are still worked out.
  EXPECT_EQ(s[4], (std::pair<QString, qint64>("缺客户类型", -1)));
  EXPECT_EQ(s[1].second, 1);
  EXPECT_EQ(_style_sample_count(), 0);

  c->execute(QStringLiteral("DROP TABLE customers"));
  c->commit();
  LogCapture log;
  // Without the table there is nothing to report, so the list is empty rather than six times -1,
  // and it formats to an empty string.
  EXPECT_TRUE(customer_fill_stats().empty());
  EXPECT_EQ(log.count(QStringLiteral("[填充率统计失败] ")), 1);
  EXPECT_EQ(format_fill_stats({}), QString());
}

}  // namespace
}  // namespace vm
