// The welcome page's chips: the two-hourly window over today's items, the older items
// after them and the fingerprint that makes two items one.
#include <gtest/gtest.h>

#include "welcome/welcome_chips.h"

namespace vm {
namespace {

QList<WelcomeChipRow> rows(int n, const QString& prefix = QStringLiteral("越南工厂扩产第")) {
  QList<WelcomeChipRow> out;
  for (int i = 1; i <= n; ++i) out << WelcomeChipRow{"2026-05-20", prefix + QString::number(i), "", "", i};
  return out;
}
QList<qint64> ids(const QList<WelcomeChipRow>& l) {
  QList<qint64> out;
  for (const auto& r : l) out << r.id;
  return out;
}

TEST(WelcomeChips, TheTwoHourlyWindowOfTheTable) {
  // Positions from 1 per two-hour band, for 4, 5 and 7 rows of today.
  const QList<QList<qint64>> n4 = {{1, 2, 3}, {4, 1, 2}, {3, 4, 1}, {2, 3, 4}, {1, 2, 3}, {4, 1, 2},
                                   {3, 4, 1}, {2, 3, 4}, {1, 2, 3}, {4, 1, 2}, {3, 4, 1}, {2, 3, 4}};
  const QList<QList<qint64>> n5 = {{1, 2, 3}, {4, 5, 1}, {2, 3, 4}, {5, 1, 2}, {3, 4, 5}, {1, 2, 3},
                                   {4, 5, 1}, {2, 3, 4}, {5, 1, 2}, {3, 4, 5}, {1, 2, 3}, {4, 5, 1}};
  const QList<QList<qint64>> n7 = {{1, 2, 3}, {4, 5, 6}, {7, 1, 2}, {3, 4, 5}, {6, 7, 1}, {2, 3, 4},
                                   {5, 6, 7}, {1, 2, 3}, {4, 5, 6}, {7, 1, 2}, {3, 4, 5}, {6, 7, 1}};
  const std::pair<int, const QList<QList<qint64>>*> tables[] = {{4, &n4}, {5, &n5}, {7, &n7}};
  for (const auto& [n, table] : tables) {
    for (int h = 0; h < 24; ++h) EXPECT_EQ(ids(pick_welcome_chips(rows(n), rows(2, "旧"), h)), (*table)[h / 2]) << n << " " << h;
  }
  // Hours outside the day never index past the list.
  for (int h : {-1, -7, 24, 1000}) EXPECT_EQ(pick_welcome_chips(rows(5), {}, h).size(), 3) << h;
  EXPECT_EQ(ids(pick_welcome_chips(rows(5), {}, -1)), (QList<qint64>{3, 4, 5}));  // band -1: start -3 mod 5 = 2
  // Past the 36th row nothing shows that day.
  for (int h = 0; h < 24; ++h) {
    for (qint64 id : ids(pick_welcome_chips(rows(40), {}, h))) EXPECT_LE(id, 36);
  }
}

TEST(WelcomeChips, TodayFirstThenOlderWithoutRepeats) {
  auto today = rows(2);
  QList<WelcomeChipRow> older = {{"", "越南工厂扩产第1！", "", "", 10},  // today's first, with punctuation
                                 {"", "印尼新港口开工", "", "", 11},
                                 {"", "印尼新港口开工。", "", "", 12},
                                 {"", "泰国关税调整", "", "", 13}};
  EXPECT_EQ(ids(pick_welcome_chips(today, older, 9)), (QList<qint64>{1, 2, 11}));
  EXPECT_TRUE(pick_welcome_chips({}, {}, 3).isEmpty());
  // Four of today with two alike count as three: all shown, nothing older.
  today << WelcomeChipRow{"", "越南工厂扩产第 2", "", "", 3} << WelcomeChipRow{"", "第三条", "", "", 4};
  EXPECT_EQ(ids(pick_welcome_chips(today, older, 5)), (QList<qint64>{1, 2, 4}));
}

TEST(WelcomeChips, Fingerprints) {
  const auto fp = [](const QString& s) { return _welcome_fp({"", s, "", "", 0}); };
  EXPECT_EQ(fp("A b，c-1 越南！😀"), "Abc1越南");
  EXPECT_EQ(fp("ＡＢ１"), "");  // full-width letters and digits do not count
  EXPECT_EQ(fp(QString(30, u'字')), QString(20, u'字'));
  EXPECT_NE(fp("abc"), fp("ABC"));
  const QList<WelcomeChipRow> odd = {{"", "！！", "", "", 1}, {"", "", "", "", 2}, {"", "😀", "", "", 3}};
  EXPECT_EQ(ids(_welcome_dedup(odd)), (QList<qint64>{1}));
}

}  // namespace
}  // namespace vm
