// How the material tree orders and labels exhibitions: the industries a material covers,
// phases around today, the sort of an industry's shows and the short date labels.
#include <gtest/gtest.h>

#include <algorithm>

#include "ammo/exhibition_order.h"

namespace vm {
namespace {

// A fixed day keeps the phases independent of the clock.
const QDate TODAY(2026, 11, 20);

// Handed to _phase and _sort_key as their date parser.
ExhRange parse(const QString& s) { return _parse_exh_range(s); }

// Names are trimmed and 通用 is ignored, so the first row yields one industry and its fallback is
// unused. The fallback steps in when the blocks give nothing, but 通用 or an empty fallback still
// leaves the set empty. Entries that are not objects are skipped, and the number 7 becomes the
// text "7".
TEST(ScopeIndustries, BlocksDecideAndTheFallbackOnlyFillsAnEmptySet) {
  struct Case {
    const char* blocks;
    QString fallback;
    QSet<QString> want;
  };
  const QString A = QStringLiteral("机械"), B = QStringLiteral("汽配");
  const Case cases[] = {
      {R"([{"industry":"机械"},{"industry":"  机械 "},{"industry":"通用"},{}])", B, {A}},
      {R"([{"industry":"机械"},{"industry":"汽配"}])", QStringLiteral("化工"), {A, B}},
      {R"([{"industry":"通用"},{}])", A, {A}},
      {R"([{"industry":"通用"}])", QStringLiteral("通用"), {}},
      {R"([{"industry":""}])", QString(), {}},
      {"null", A, {A}},
      {R"({"industry":"机械"})", QString(), {}},  // not a list
      {R"([3, "x", {"industry":7}])", QString(), {QStringLiteral("7")}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(_scope_industries(ojson::parse(c.blocks), c.fallback), c.want) << c.blocks;
}

TEST(ExhibitionPhase, BoundsAreInclusiveAndUndatedShowsComeLast) {
  // Around 11.20, a show ending that day is still running and one that ended on 11.19 is over. The
  // form with 年 and 月 counts as undated here, although _short_sched can make a label from it.
  const ojson sched = {{"starts_today", "2026.11.20-11.22"}, {"ends_today", "2026.11.18-11.20"},
                       {"tomorrow", "2026.11.21-11.23"},     {"yesterday", "2026.11.15-11.19"},
                       {"tbd", "待定"},                        {"chinese", "2026年11月25-28日"}};
  struct Case {
    const char* ex;
    const char* phase;
    int group;
  };
  const Case cases[] = {{"starts_today", "进行中", 0}, {"ends_today", "进行中", 0}, {"tomorrow", "未开展", 1},
                        {"yesterday", "已结束", 2},   {"tbd", "排期未定", 3},       {"missing", "排期未定", 3},
                        {"chinese", "排期未定", 3}};
  for (const Case& c : cases) {
    const QString ex = QString::fromUtf8(c.ex);
    EXPECT_EQ(_phase(ex, sched, parse, TODAY), QString::fromUtf8(c.phase)) << c.ex;
    EXPECT_EQ(_sort_key(ex, sched, parse, TODAY).first, c.group) << c.ex;
  }
  // All undated shows share this key, so a stable sort leaves them in the order they came.
  EXPECT_EQ(_sort_key(QStringLiteral("tbd"), sched, parse, TODAY), ExhSortKey(3, 0));
  // A schedule that is null or a list is treated like one without the show.
  EXPECT_EQ(_sort_key(QStringLiteral("x"), ojson(), parse, TODAY), ExhSortKey(3, 0));
  EXPECT_EQ(_phase(QStringLiteral("x"), ojson::array(), parse, TODAY), QStringLiteral("排期未定"));
  // For ended shows the second part is the negated day number of the end date, so the most
  // recently ended sorts first.
  EXPECT_EQ(_sort_key(QStringLiteral("yesterday"), sched, parse, TODAY).second,
            -gregorian_ordinal(QDate(2026, 11, 19)));
  // Day numbers start at 1, not 0, on the first day of year 1.
  EXPECT_EQ(gregorian_ordinal(QDate(1, 1, 1)), 1);
}

TEST(ExhibitionPhase, AnIndustrysShowsSortRunningUpcomingEndedUndated) {
  const ojson sched = {{"A", "2026.11.18-11.22"}, {"B", "2026.11.30-12.2"}, {"C", "2026.11.23-11.25"},
                       {"D", "2026.11.15-11.19"}, {"E", "2026.10.15-10.20"}, {"F", "待定"},
                       {"A2", "2026.11.18-11.21"}};
  // G has no schedule entry and ties with the undated F; A ties with A2. Each pair already stands
  // in its expected order, which only a stable sort is bound to keep.
  QStringList exs = {"F", "E", "B", "G", "D", "A", "C", "A2"};
  std::stable_sort(exs.begin(), exs.end(), [&](const QString& a, const QString& b) {
    return _sort_key(a, sched, parse, TODAY) < _sort_key(b, sched, parse, TODAY);
  });
  // A and A2 start on the same day: they keep their order.
  EXPECT_EQ(exs, QStringList({"A", "A2", "C", "B", "D", "E", "F", "G"}));
}

TEST(ShortSchedule, LabelsKeepMonthsAcrossAMonthOrYearEnd) {
  // The second month is left out only when it equals the first: 11.25-28, but 11.30-12.2 and
  // 12.30-1.2. Leading zeros and surrounding words are dropped. A single date, a year of 1999 or a
  // 日 after the first day gives no label.
  const std::pair<const char*, const char*> cases[] = {
      {"2026.11.25-11.28", "11.25-28"},     {"2026.11.25-28", "11.25-28"},
      {"2026年11月25-28日", "11.25-28"},      {"2026-11-05 ~ 2026-11-08", "11.5-8"},
      {"2026.11.30-12.2", "11.30-12.2"},    {"2026.12.30-2027.1.2", "12.30-1.2"},
      {"2026.11.25至11.28", "11.25-28"},     {"展期 2026.03.05—03.07 上海", "3.5-7"},
      {"2026.11.25", ""},                   {"待定", ""},
      {"1999.11.25-28", ""},                {"2026年11月25日-28日", ""},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(_short_sched(QString::fromUtf8(in)), QString::fromUtf8(want)) << in;
}

TEST(CodePointOrder, AstralCharactersSortAfterTheWholeBasicPlane) {
  const QString emoji = QStringLiteral("😀");   // U+1F600, two UTF-16 units from U+D83D
  const QString high = QString(QChar(0xFF01));  // full-width "!"
  // QString compares UTF-16 units, and 0xD83D is below 0xFF01. By code point the order turns
  // round, since 0xFF01 is below 0x1F600.
  EXPECT_FALSE(high < emoji);  // QString's own order puts the emoji first
  EXPECT_TRUE(cp_less(high, emoji));
  EXPECT_FALSE(cp_less(emoji, high));
  // A prefix sorts before the longer text, and equal texts are not less than each other, as a
  // sort's comparison requires.
  EXPECT_TRUE(cp_less(QStringLiteral("a"), QStringLiteral("ab")));
  EXPECT_FALSE(cp_less(QStringLiteral("ab"), QStringLiteral("ab")));
}

}  // namespace
}  // namespace vm
