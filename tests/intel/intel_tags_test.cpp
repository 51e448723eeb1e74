/*
 * Checks the pure text helpers of the intel code by tables of input and expected value, then the
 * database pass that uses them. A stored tag string is split into class, sub-line and dimension;
 * customer fields are reduced to a four-part segment key, a downstream text, a country list, a
 * stage and a day count. The fixture tests insert customers, run the backfill on the raw
 * connection and read back the key and downstream columns. They cover a second run, a run started
 * by the schema setup, and a missing table, with the log lines as evidence.
 */
#include <gtest/gtest.h>

#include "intel/intel_tags.h"
#include "intel_fixture.h"
#include "support/log_capture.h"

namespace vm::test {
namespace {

// The first field is the class, and 通用 when empty. Among the later fields the last known dimension
// word becomes the dimension, and the first other non-empty field the sub-line, so 机床|政策|买家 gives
// sub-line 政策 and dimension 买家. With no known word the dimension is 市场. Only the ASCII bar splits:
// the full-width one stays inside the class.
TEST(IntelTags, EveryStoredOrderReadsBack) {
  const struct {
    const char* tags;
    const char* cls;
    const char* sub;
    const char* dim;
  } cases[] = {
      {"", "通用", "", "市场"},
      {"机床", "机床", "", "市场"},
      {"机床|政策", "机床", "", "政策"},
      {"机床|五轴", "机床", "五轴", "市场"},
      {"机床|五轴|买家", "机床", "五轴", "买家"},
      {"机床|买家|五轴", "机床", "五轴", "买家"},
      {"机床|政策|买家", "机床", "政策", "买家"},
      {"机床|五轴|其他", "机床", "五轴", "市场"},
      {"机床|甲|乙|政策", "机床", "甲", "政策"},
      {"机床|政策|甲|乙", "机床", "甲", "政策"},
      {"|五轴|政策", "通用", "五轴", "政策"},
      {"机床||现场", "机床", "", "现场"},
      {" 机床 | 五轴 |\u3000展位 ", "机床", "五轴", "展位"},
      {"激光，切割|五轴|同行", "激光,切割", "五轴", "同行"},
      {"机床｜五轴｜政策", "机床｜五轴｜政策", "", "市场"},
  };
  for (const auto& k : cases) {
    const IntelTags t = parse_intel_tags(QString::fromUtf8(k.tags));
    EXPECT_EQ(t, (IntelTags{QString::fromUtf8(k.cls), QString::fromUtf8(k.sub), QString::fromUtf8(k.dim)})) << k.tags;
  }
  EXPECT_EQ(parse_intel_tags(QString()).product_class, QStringLiteral("通用"));
}

TEST(IntelTags, SegmentKeysAndDownstreamTexts) {
  EXPECT_EQ(_customer_segment_key(QString(), QString(), QString(), QString()), QStringLiteral("未知|未知|未知|未知"));
  // Only the first downstream entry enters the key, so 3C电子、机器人 counts as 3C电子, while the country
  // field is kept whole with its space turned into a slash.
  EXPECT_EQ(_customer_segment_key(QStringLiteral("机械"), QStringLiteral("机床"), QStringLiteral("3C电子、机器人"),
                                  QStringLiteral("越南 印尼")),
            QStringLiteral("机械|机床|3C电子|越南/印尼"));
  // A bar inside a field would add a fifth part to the key, so it becomes a slash and the blanks
  // around it go. A downstream list that starts with a separator has an empty first entry, which
  // gives 未知 rather than the next entry.
  EXPECT_EQ(_customer_segment_key(QStringLiteral(" 机械|设备 "), QStringLiteral("a \t| b"), QStringLiteral("、模具"),
                                  QStringLiteral("越南、印尼")),
            QStringLiteral("机械/设备|a/b|未知|越南、印尼"));
  EXPECT_EQ(_customer_downstream_text(QString(), QStringLiteral("数控机床"), QString()),
            QStringLiteral("3C电子、机器人、模具、汽车零部件"));
  // Families from the product line when sub-line and notes name none; buckets only from those two.
  EXPECT_EQ(_customer_downstream_text(QStringLiteral("家具 电梯"), QStringLiteral("卖给酒店"), QString()),
            QStringLiteral("家具、酒店工程"));
  EXPECT_EQ(_customer_downstream_text(QString(), QString(), QString()), QString());
}

TEST(IntelTags, CountriesStagesAndDays) {
  // City names are mapped to their country, repeats are dropped and first appearance sets the
  // order; the country given as second argument comes last.
  EXPECT_EQ(_p1_customer_countries(QStringLiteral("雅加达、越南, 越南；迪拜"), QStringLiteral("泰国")),
            (QStringList{QStringLiteral("印尼"), QStringLiteral("越南"), QStringLiteral("阿联酋"), QStringLiteral("泰国")}));
  // An unknown word in the free text is dropped, but an unknown second argument is kept as
  // written, hence 月球 without 火星.
  EXPECT_EQ(_p1_customer_countries(QStringLiteral("火星 越南"), QStringLiteral("月球")),
            (QStringList{QStringLiteral("越南"), QStringLiteral("月球")}));
  EXPECT_EQ(_p1_customer_countries(QStringLiteral("越南"), QStringLiteral("越南")), QStringList{QStringLiteral("越南")});
  EXPECT_EQ(_p1_customer_countries(QString()), QStringList());
  EXPECT_EQ(_p1_customer_countries(QVariantMap{{QStringLiteral("target_country"), QStringLiteral("曼谷")}}),
            QStringList{QStringLiteral("泰国")});
  EXPECT_EQ(_p1_customer_countries(QVariantMap{}), QStringList());

  const struct {
    const char* status;
    const char* stage;
  } stages[] = {{" 合作客户 ", "partner"}, {"静默中", "ice"}, {"待破冰", "ice"}, {"已关闭", "dormant"},
                {"休眠", "dormant"},      {"需激活", "activate"}, {"跟进中", "following"}, {"", "ice"}};
  for (const auto& k : stages) EXPECT_EQ(_p1_stage_of_status(QString::fromUtf8(k.status)), QString::fromUtf8(k.stage));

  // The count is today minus the date, so a future date is negative. A time after the date is
  // ignored and unpadded parts are accepted; slashes, a plain number, a null value and a day that
  // does not exist give no count instead of zero.
  const struct {
    QVariant date;
    QDate today;
    std::optional<qint64> days;
  } days[] = {
      {QStringLiteral("2025-03-01"), {2025, 3, 5}, 4},
      {QStringLiteral("2025-03-05 18:20:00"), {2025, 3, 5}, 0},
      {QStringLiteral("2025-03-09"), {2025, 3, 5}, -4},
      {QStringLiteral("2025/03/05"), {2025, 3, 5}, std::nullopt},
      {QVariant(), {2025, 3, 5}, std::nullopt},
      {QStringLiteral("2025-02-30"), {2025, 3, 5}, std::nullopt},
      {QStringLiteral("2024-02-29"), {2024, 3, 1}, 1},
      {QStringLiteral("2025-12-31"), {2026, 1, 1}, 1},
      {QStringLiteral("2025-3-5"), {2025, 3, 5}, 0},
      {20250305, {2025, 3, 5}, std::nullopt},
  };
  for (const auto& k : days) EXPECT_EQ(_p1_days_between(k.date, k.today), k.days) << k.date.toString().toStdString();
}

class SegmentBackfillTest : public IntelDbTest {};

TEST_F(SegmentBackfillTest, FillsCustomersWithoutKeyOnceAndKeepsStoredDownstream) {
  auto c = conn();
  c->execute(QStringLiteral("INSERT INTO customers (industry, product_line, product_subline, target_country, "
                            "downstream) VALUES ('家居', '沙发', '', '越南', '家具')"));
  c->execute(QStringLiteral("INSERT INTO customers (industry, product_line, product_subline) VALUES "
                            "('机械', '机床', '五轴加工中心')"));
  // A row that already has a key must come through unchanged, even though its other fields would
  // give a different one.
  c->execute(QStringLiteral("INSERT INTO customers (industry, segment_key) VALUES ('x', 'kept')"));
  c->commit();
  LogCapture log;
  _p1_backfill_segments(c->raw());
  c->commit();
  // The stored 家具 is used as the downstream part; row 2 has none, so its downstream text is
  // derived first and its first entry goes into the key.
  EXPECT_EQ(text(QStringLiteral("SELECT segment_key FROM customers WHERE id = 1")), QStringLiteral("家居|沙发|家具|越南"));
  EXPECT_EQ(text(QStringLiteral("SELECT downstream FROM customers WHERE id = 2")),
            QStringLiteral("3C电子、机器人、模具、汽车零部件"));
  EXPECT_EQ(text(QStringLiteral("SELECT segment_key FROM customers WHERE id = 2")),
            QStringLiteral("机械|机床|3C电子|未知"));
  EXPECT_EQ(text(QStringLiteral("SELECT segment_key FROM customers WHERE id = 3")), QStringLiteral("kept"));
  EXPECT_TRUE(log.contains(QStringLiteral("[P1回填] 客户群落库 2 家（segment_key=行业|产品线|下游|国家）")));
  log.clear();
  // No row lacks a key any more, so the second run must not even log.
  _p1_backfill_segments(c->raw());
  EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(SegmentBackfillTest, RunsInTheSchemaRunOnceRegistered) {
  conn()->execute(QStringLiteral("INSERT INTO customers (industry) VALUES ('机械')"));
  conn()->commit();
  // This thread's pooled connection is closed first, so that init_db works on a fresh one. The
  // registrations are cleared afterwards because they would otherwise reach later tests.
  _db_pool_close_thread();
  install_intel_startup();
  init_db();
  _clear_schema_registrations();
  EXPECT_EQ(text(QStringLiteral("SELECT segment_key FROM customers")), QStringLiteral("机械|未知|未知|未知"));
}

// The pass has to report a failed read in the log and return, since an exception here would end
// the test.
TEST_F(SegmentBackfillTest, UnreadableCustomersAreLoggedAndLeftAlone) {
  conn()->execute(QStringLiteral("DROP TABLE customers"));
  conn()->commit();
  LogCapture log;
  _p1_backfill_segments(conn()->raw());
  EXPECT_TRUE(log.contains(QStringLiteral("[P1回填] 读客户群失败：")));
}

}  // namespace
}  // namespace vm::test
