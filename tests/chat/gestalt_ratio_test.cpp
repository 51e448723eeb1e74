#include <gtest/gtest.h>

#include <algorithm>

#include "chat/gestalt_ratio.h"
#include "chat_print.h"

namespace vm {
namespace {

using test::u;

// n distinct characters that occur in no other text of these tests.
QString distinct(int n, int from = 0) {
  QString s;
  for (int k = from; k < from + n; ++k) s += QChar(char16_t(0x5000 + k));
  return s;
}

TEST(GestaltRatio, HandWorkedPairs) {
  struct Case {
    QString a, b;
    double ratio;
  };
  const Case cases[] = {
      {QString(), QString(), 1.0},
      {u("甲"), QString(), 0.0},
      {u("甲乙丙丁"), u("乙丙丁戊"), 6.0 / 8},
      // Two longest blocks of two: 乙甲 (smallest i) wins, and nothing is left to its right.
      {u("乙甲乙丙丙甲"), u("丙丙乙甲"), 4.0 / 10},
      // The same pair the other way round: 丙丙 comes first in a, and 甲 still matches after it.
      {u("丙丙乙甲"), u("乙甲乙丙丙甲"), 6.0 / 10},
      // 17 of 20 in one block: exactly the dedupe threshold.
      {distinct(17) + u("甲乙丙"), distinct(17) + u("丁戊己"), 0.85},
      // 18 of 25: exactly the phone threshold.
      {distinct(18) + distinct(7, 100), distinct(18) + distinct(7, 200), 0.72},
      // Below 200 characters nothing is popular: the four 的 are one block.
      {u("的的的的"), u("甲的的的的") + distinct(194), 8.0 / 203},
      // At 200 the four 的 are popular (more than 200/100 + 1): no block can start with them.
      {u("的的的的"), u("甲的的的的") + distinct(195), 0.0},
      // ... but the empty block at the start still grows over them.
      {u("的的的的"), u("的的的的") + distinct(196), 8.0 / 204},
      // A block seeded by 乙 grows over popular characters to its right.
      {u("乙的的的的"), u("乙的的的的") + distinct(195), 10.0 / 205},
      // The rule looks at the second text only.
      {u("甲的的的的") + distinct(195), u("的的的的"), 8.0 / 204},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(gestalt_ratio(c.a, c.b), c.ratio) << c.a.toStdString() << " / " << c.b.toStdString();
    // The quick bound never falls below the ratio.
    std::vector<char32_t> sorted = code_points(c.a);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_GE(GestaltSecond(c.b).quick_ratio(sorted), c.ratio);
  }
  // The thresholds are compared exactly.
  EXPECT_FALSE(gestalt_ratio(cases[5].a, cases[5].b) > 0.85);
  EXPECT_FALSE(gestalt_ratio(cases[6].a, cases[6].b) > 0.72);
}

TEST(GestaltRatio, CountsCodePointsAndReusesTheSecondText) {
  // Emoji are one character each, not two UTF-16 units.
  EXPECT_DOUBLE_EQ(gestalt_ratio(u("📱📞"), u("📱📌")), 2.0 / 4);
  const GestaltSecond b(u("丙丙乙甲"));
  EXPECT_DOUBLE_EQ(b.ratio(u("乙甲乙丙丙甲")), 4.0 / 10);
  EXPECT_DOUBLE_EQ(b.ratio(u("丙丙乙甲")), 1.0);
  EXPECT_DOUBLE_EQ(b.ratio(u("乙甲乙丙丙甲")), 4.0 / 10);
}

}  // namespace
}  // namespace vm
