// The sales feedback mix: judgement thresholds, the allocation of the ten queries, and
// the seven-day read of sends and ignores counted from the run's date.
#include <gtest/gtest.h>

#include "radar/feedback_mix.h"
#include "radar_fixture.h"
#include "support/log_capture.h"

namespace vm {
namespace {

const QString kHeader = QStringLiteral("【📊 销售真实行为大数据反馈（必须参考）】：\n");
const QString kAllocHead = QStringLiteral("- 【本轮 10 条搜索词配比】");
const QString kAllocTail = QStringLiteral("（按近 7 天销售真实动作动态分配）");

std::vector<SalesRow> rows_of(const QString& dim, int sends, int ignores) {
  std::vector<SalesRow> rows;
  for (int i = 0; i < sends; ++i) rows.emplace_back(QStringLiteral("机床|五轴|") + dim, QStringLiteral("sent"));
  for (int i = 0; i < ignores; ++i) rows.emplace_back(QStringLiteral("机床|五轴|") + dim, QStringLiteral("ignored"));
  return rows;
}

std::vector<SalesRow> operator+(std::vector<SalesRow> a, const std::vector<SalesRow>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

QString allocation(const QString& text) { return text.section(u'\n', -1); }

TEST(FeedbackMix, AllocationFollowsTheBudgets) {
  struct Case {
    std::vector<SalesRow> rows;
    QString alloc;
  };
  const std::vector<Case> cases = {
      // budgets 2, 2, 2, 2: only rows that count nothing
      {{{QString(), "sent"}, {QStringLiteral("机床|买家"), "unread"}}, "买家 3 条、同行 3 条、政策 2 条、市场 2 条"},
      // budgets 4, 2, 2, 2
      {rows_of("买家", 3, 1), "买家 4 条、同行 2 条、政策 2 条、市场 2 条"},
      // budgets 2, 2, 2, 0
      {rows_of("市场", 0, 3), "买家 4 条、同行 3 条、政策 3 条"},
      // budgets 4, 4, 2, 2
      {rows_of("买家", 3, 0) + rows_of("同行", 5, 2), "买家 4 条、同行 4 条、政策 1 条、市场 1 条"},
      // budgets 0, 0, 0, 0: one each, four in all
      {rows_of("买家", 0, 3) + rows_of("同行", 0, 4) + rows_of("政策", 1, 4) + rows_of("市场", 0, 3),
       "买家 1 条、同行 1 条、政策 1 条、市场 1 条"},
      // budgets 0, 2, 2, 2
      {rows_of("买家", 0, 3), "同行 4 条、政策 3 条、市场 3 条"},
      // 2 sends and 1 ignore: no judgement, no change
      {rows_of("买家", 2, 1), "买家 3 条、同行 3 条、政策 2 条、市场 2 条"},
      // strong feelings about 现场 and 展位 change nothing
      {rows_of("现场", 9, 0) + rows_of("展位", 0, 9), "买家 3 条、同行 3 条、政策 2 条、市场 2 条"},
  };
  for (const Case& c : cases) {
    const QString text = _analyze_preferences(c.rows);
    EXPECT_TRUE(text.startsWith(kHeader)) << text.toStdString();
    EXPECT_EQ(allocation(text), kAllocHead + c.alloc + kAllocTail) << c.alloc.toStdString();
  }
}

TEST(FeedbackMix, JudgementLinesInTheCountersOrder) {
  const QString text = _analyze_preferences(rows_of("展位", 0, 3) + rows_of("买家", 3, 1) + rows_of("同行", 2, 1));
  EXPECT_EQ(text, kHeader +
                      "- 销售极度偏爱【买家】类情报（发送 3 次，忽略仅 1 次），请大量生成此类搜索词。\n"
                      "- 销售非常讨厌【展位】类情报（忽略 3 次），请减少此类搜索词，甚至不要搜。\n" +
                      kAllocHead + "买家 4 条、同行 2 条、政策 2 条、市场 2 条" + kAllocTail);
  EXPECT_EQ(_analyze_preferences({}), QStringLiteral("【系统提示】：目前暂无销售行为数据，请按常规行业逻辑生成搜索词。"));
  // Without "|", and with a last part that is no dimension, a tag counts for 市场.
  const std::vector<SalesRow> market = {{"机床", "sent"}, {"机床|五轴", "sent"}, {"机床|五轴| 市场 ", "sent"}};
  EXPECT_TRUE(_analyze_preferences(market).contains(QStringLiteral("偏爱【市场】类情报（发送 3 次")));
}

class FeedbackDb : public test::RadarTest {
 protected:
  qint64 intel(const QString& tags, const QString& industry = "机床") {
    auto c = conn();
    DbCursor cur = c->execute("INSERT INTO daily_intel (content, tags, intel_date, industry) VALUES ('x', ?, ?, ?)",
                              {tags, day(0), industry});
    c->commit();
    return cur.lastrowid();
  }
  void feedback(qint64 iid, const QString& action, const QString& at) {
    static qint64 cid = 0;
    conn()->execute("INSERT INTO radar_feedback (customer_id, intel_id, action, created_at) VALUES (?, ?, ?, ?)",
                    {++cid, iid, action, at});
    conn()->commit();
  }
  void link(qint64 iid, const QString& status, const QString& date) {
    conn()->execute("INSERT INTO customer_intel (customer_id, intel_id, intel_date, status) VALUES (1, ?, ?, ?)",
                    {iid, date, status});
    conn()->commit();
  }
};

TEST_F(FeedbackDb, ReadsTheSevenDaysBeforeTheRunsDate) {
  const qint64 buyer = intel("机床|五轴|买家");
  const qint64 other = intel("食品|冷链|买家", "食品");
  feedback(buyer, "sent", day(-7) + " 00:00:00");  // the seventh day back counts
  feedback(buyer, "done", day(-1) + " 10:00:00");  // done is a send here
  feedback(buyer, "sent", day(-8) + " 23:59:59");  // too old
  feedback(other, "sent", day(0) + " 09:00:00");   // another industry
  link(buyer, "sent", day(-7));
  link(buyer, "done", day(0));  // a link's done counts nothing
  link(buyer, "ignored", day(-8));
  const auto rows = _fetch_sales_data(conn()->raw(), "机床", ctx.today);
  ASSERT_EQ(rows.size(), 4u);
  int sent = 0;
  for (const auto& r : rows) sent += r.second == QLatin1String("sent");
  EXPECT_EQ(sent, 3);
  EXPECT_TRUE(_get_sales_feedback_stats(conn()->raw(), "机床", ctx.today)
                  .contains(QStringLiteral("偏爱【买家】类情报（发送 3 次，忽略仅 0 次）")));
  // A run dated a week later sees none of it.
  EXPECT_TRUE(_fetch_sales_data(conn()->raw(), "机床", ctx.today.addDays(8)).empty());
}

TEST_F(FeedbackDb, FailuresGiveTheNoDataTextOrNothing) {
  conn()->execute("DROP TABLE radar_feedback");
  conn()->commit();
  test::LogCapture log;
  EXPECT_TRUE(_fetch_sales_data(conn()->raw(), "机床", ctx.today).empty());
  EXPECT_TRUE(_get_sales_feedback_stats(conn()->raw(), "机床", ctx.today).contains(QStringLiteral("暂无销售行为数据")));
  EXPECT_TRUE(log.lines().isEmpty());

  // A tags value that is not text stops the counting: one line, no text.
  EXPECT_THROW(_analyze_preferences({{QVariant(12), "sent"}}), std::exception);
  init_db();
  conn()->execute("INSERT INTO daily_intel (id, content, tags, intel_date, industry) VALUES (9, 'x', X'00', ?, '机床')",
                  {day(0)});
  conn()->execute("INSERT INTO customer_intel (customer_id, intel_id, intel_date, status) VALUES (1, 9, ?, 'sent')",
                  {day(0)});
  conn()->commit();
  EXPECT_EQ(_get_sales_feedback_stats(conn()->raw(), "机床", ctx.today), QString());
  EXPECT_EQ(log.count(QStringLiteral("[雷达反馈分析失败] ")), 1);
  EXPECT_EQ(_analyze_preferences({{QVariant(0), "sent"}}), kHeader + kAllocHead + "买家 3 条、同行 3 条、政策 2 条、市场 2 条" + kAllocTail);
}

}  // namespace
}  // namespace vm
