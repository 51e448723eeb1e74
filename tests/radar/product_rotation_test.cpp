// Product rotation: shares of the ten queries by the live customers' product lines, the
// focus line and its sub-words, and the day's product line of the dictionary otherwise.
#include <gtest/gtest.h>

#include <QSet>

#include "exhibitions/dictionaries.h"
#include "radar/product_rotation.h"
#include "radar_fixture.h"
#include "support/log_capture.h"

namespace vm {
namespace {

// Customers written to the test database, or a dictionary and a fixed day, go through
// _get_rotated_product_data, and the quota, the mix text, the search words and the log lines that
// come back are compared. The live customers' product lines decide first; with none to count, or
// no database handle given, the day of the year picks a category. SetUp puts view_mode on project,
// so categories come from INDUSTRY_DICT until a test changes it. Dictionaries are shared state and
// are reset after each test, or the next test would read this one's categories.
class Rotation : public test::RadarTest {
 protected:
  void SetUp() override {
    RadarTest::SetUp();
    set("view_mode", "project");
  }
  void TearDown() override {
    _reset_dictionaries();
    RadarTest::TearDown();
  }
  // Adds n rows of one line; the number of rows is the weight from which the shares are worked
  // out.
  void customers(const QString& line, int n, const QString& industry = "机床") {
    for (int i = 0; i < n; ++i) add_customer(industry, line);
  }
  // Hands over the raw handle, which turns on the customer count. Calls that leave it out test the
  // rotation by day alone.
  RotatedProductData run(const QString& industry = "机床") { return _get_rotated_product_data(ctx, industry, &conn()->raw()); }
  // Cuts the shares out of the mix sentence: first all that follows the first "搜索词：", then what
  // stands before "。条数".
  static QString mix_part(const RotatedProductData& d) {
    return d.product_mix.section(QStringLiteral("搜索词："), 1).section(QStringLiteral("。条数"), 0, 0);
  }
};

// At most four lines get a share, and one with a small count still gets 1: of 90, 5, 3 and 2, A
// takes 9 and B the last one. Three equal lines get 3 each and the last takes the spare query,
// which makes C the focus. The sum may stay below ten: twenty lines of one customer give 4, ten
// such lines give 8.
TEST_F(Rotation, SharesOfTheLiveCustomersProductLines) {
  struct Case {
    std::vector<std::pair<QString, int>> counts;
    ProductQuota quota;
    QString focus;
  };
  std::vector<std::pair<QString, int>> twenty, ten;
  // Two digits, zero-padded, keep code-point order the same as number order, so L00 to L03 are the
  // first four of the equal lines.
  for (int i = 0; i < 20; ++i) twenty.push_back({QStringLiteral("L%1").arg(i, 2, 10, QChar(u'0')), 1});
  for (int i = 0; i < 10; ++i) ten.push_back({QStringLiteral("L%1").arg(i, 2, 10, QChar(u'0')), 1});
  const std::vector<Case> cases = {
      {{{"A", 7}}, {{"A", 10}}, "A"},
      {{{"A", 90}, {"B", 5}, {"C", 3}, {"D", 2}}, {{"A", 9}, {"B", 1}}, "A"},
      {{{"B", 1}, {"C", 1}, {"A", 1}}, {{"A", 3}, {"B", 3}, {"C", 4}}, "C"},
      // Equal counts stand in code-point order, so A leads the equal shares.
      {{{"C", 3}, {"B", 3}, {"A", 3}, {"D", 1}}, {{"A", 3}, {"B", 3}, {"C", 3}, {"D", 1}}, "A"},
      {twenty, {{"L00", 1}, {"L01", 1}, {"L02", 1}, {"L03", 1}}, "L00"},
      {ten, {{"L00", 2}, {"L01", 2}, {"L02", 2}, {"L03", 2}}, "L00"},
  };
  for (const Case& c : cases) {
    // Rows of the case before would add to this one's counts.
    conn()->execute("DELETE FROM customers");
    conn()->commit();
    int total = 0;
    for (const auto& [line, n] : c.counts) {
      customers(line, n);
      total += n;
    }
    test::LogCapture log;
    const RotatedProductData d = run();
    EXPECT_EQ(d.product_quota, c.quota) << c.focus.toStdString();
    EXPECT_EQ(d.sub_query_str, c.focus);  // no category matches: the focus line itself
    // The total names all customers counted, also those of lines without a share: 20 for the
    // twenty lines.
    EXPECT_TRUE(d.product_mix.startsWith(QStringLiteral("【产品线配比】客户树共 %1 家，按占比分配这 10 条搜索词：").arg(total)));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("[雷达方向] 客户树主攻: ") + c.focus + "（")) << log.lines()[0].toStdString();
  }
}

// The mix lists the biggest share first, so C with 4 leads, while the log line keeps the quota's
// key order A, B, C.
TEST_F(Rotation, MixAndLogLinesOfThreeEqualLines) {
  customers("A", 1);
  customers("B", 1);
  customers("C", 1);
  test::LogCapture log;
  const RotatedProductData d = run();
  EXPECT_EQ(mix_part(d), QStringLiteral("C 4 条、A 3 条、B 3 条"));
  EXPECT_TRUE(d.product_mix.endsWith(QStringLiteral("。条数多的多写，条数少的少写，不要平均。")));
  EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[雷达方向] 客户树主攻: C（4/10 条）-> 细分词: C｜配比: A3、B3、C4")});
}

// Each row fails for one reason: dormant, closed, blank line, unclassified, or another industry.
// Nothing is left to count, so quota and mix stay empty and the day picks the category.
TEST_F(Rotation, OnlyLiveClassifiedCustomersOfTheIndustryCount) {
  set_INDUSTRY_DICT({{"categories", {{"五轴", {"五轴联动"}}, {"刀具", {"硬质合金"}}, {"磨床", {"平面磨床"}}}}});
  add_customer("机床", "刀具", "休眠");
  add_customer("机床", "刀具", "已关闭");
  add_customer("机床", "");
  add_customer("机床", "未分类");
  add_customer("食品", "刀具");
  test::LogCapture log;
  // Index 1 % 3 = 1 is 刀具, counted from 0 in the order the dictionary was written.
  ctx.today = QDate(2027, 1, 1);  // day 1: the second category
  const RotatedProductData d = run();
  EXPECT_TRUE(d.product_quota.isEmpty());
  EXPECT_TRUE(d.product_mix.isEmpty());
  EXPECT_EQ(d.sub_query_str, QStringLiteral("硬质合金"));
  EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[雷达轮播] 今日主攻产品线: 刀具 -> 细分词: 硬质合金")});
}

TEST_F(Rotation, SubWordsOfTheMatchingCategory) {
  set_INDUSTRY_DICT({{"categories", {{"空类", ojson::array()}, {"AB", {"x1", "x2"}}, {"A", {"y1", "y2", "y3", "y4"}}}}});
  customers("A", 2);
  // The first category that holds the focus line, or lies inside it, gives its words.
  RotatedProductData d = run();
  // The words come in drawn order, so they are compared as a set.
  const QStringList both = d.sub_query_str.split(u' ');
  EXPECT_EQ(QSet<QString>(both.begin(), both.end()), (QSet<QString>{"x1", "x2"}));
  conn()->execute("DELETE FROM customers");
  conn()->commit();
  customers("ABC", 2);
  d = run();
  EXPECT_EQ(d.sub_query_str.split(u' ').size(), 2);
  // The two ABC customers are still there; three of A outnumber them and move the focus to A.
  customers("A", 3);
  set_INDUSTRY_DICT({{"categories", {{"A", {"y1", "y2", "y3", "y4"}}}}});
  d = run();
  const QStringList words = d.sub_query_str.split(u' ');
  // Four words are on offer and three are drawn, none twice.
  EXPECT_EQ(words.size(), 3);
  EXPECT_EQ(QSet<QString>(words.begin(), words.end()).size(), 3);
  for (const QString& w : words) EXPECT_TRUE(w.startsWith(u'y')) << w.toStdString();
}

// The draw takes its randomness from ctx.rng alone, so the same seed must be set again before the
// second run; otherwise the generator would go on from where the first run left it.
TEST_F(Rotation, TheSeedDecidesTheDraw) {
  set_INDUSTRY_DICT({{"categories", {{"A", {"y1", "y2", "y3", "y4", "y5", "y6"}}}}});
  customers("A", 2);
  ctx.rng.seed(11);
  const QString first = run().sub_query_str;
  ctx.rng.seed(11);
  EXPECT_EQ(run().sub_query_str, first);
}

// The index is the day of the year modulo the number of categories: 366 % 3 = 0 gives A, 1 gives
// B, 2 gives C. A category without a list of words gives its own name, an empty dictionary gives
// the industry, and neither writes a log line.
TEST_F(Rotation, TheRotationPathByDayOfTheYear) {
  struct Case {
    ojson cats;
    QDate day;
    QString industry;
    QString sub;
    bool logged;
  };
  const ojson three = {{"A", {"a"}}, {"B", {"b"}}, {"C", {"c"}}};
  const std::vector<Case> cases = {
      {three, QDate(2028, 12, 31), "机床", "a", true},  // day 366
      {three, QDate(2027, 1, 1), "机床", "b", true},
      {{{"A", ojson::array()}, {"B", "text"}, {"C", 3}}, QDate(2027, 1, 2), "机床", "C", false},
      {ojson::object(), QDate(2027, 1, 2), "机床", "机床", false},
  };
  for (const Case& c : cases) {
    set_INDUSTRY_DICT({{"categories", c.cats}});
    ctx.today = c.day;
    test::LogCapture log;
    const RotatedProductData d = _get_rotated_product_data(ctx, c.industry);
    EXPECT_EQ(d.sub_query_str, c.sub) << c.cats.dump();
    EXPECT_TRUE(d.product_mix.isEmpty());
    EXPECT_EQ(log.lines().size(), c.logged ? 1 : 0);
  }
  // A drawn sub-word that is not text reaches the caller.
  set_INDUSTRY_DICT({{"categories", {{"A", {1}}}}});
  EXPECT_THROW(_get_rotated_product_data(ctx, "机床"), std::exception);
}

// In this edition the categories come from MATRIX_DICT under the industry's own name. 食品 has no
// entry there, so cats is empty and the focus line itself is searched, with all ten queries.
TEST_F(Rotation, IndustryEditionReadsTheMatrixOfTheIndustry) {
  set("view_mode", "industry");
  set_MATRIX_DICT({{"industries", {{"机床", {{"categories", {{"五轴", {"五轴联动"}}}}}}}}});
  EXPECT_EQ(_get_rotated_product_data(ctx, "机床").cats, (ojson{{"五轴", {"五轴联动"}}}));
  customers("刀具", 2, "食品");
  const RotatedProductData d = run("食品");
  EXPECT_TRUE(d.cats.empty());
  EXPECT_EQ(d.sub_query_str, QStringLiteral("刀具"));
  EXPECT_EQ(d.product_quota, (ProductQuota{{"刀具", 10}}));
}

// The new table lacks the columns the count reads, so the statement fails. The error is logged and
// not thrown, and a second line reports the rotation; with one category, every day gives A.
TEST_F(Rotation, AFailingStatementFallsBackToTheRotation) {
  set_INDUSTRY_DICT({{"categories", {{"A", {"a"}}}}});
  conn()->execute("DROP TABLE customers");
  conn()->execute("CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT)");
  conn()->commit();
  test::LogCapture log;
  const RotatedProductData d = run();
  EXPECT_EQ(d.sub_query_str, QStringLiteral("a"));
  ASSERT_EQ(log.lines().size(), 2);
  EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("[雷达方向] 客户树取数失败，回退字典轮播：no such column")));
}

}  // namespace
}  // namespace vm
