// Which exhibition a material belongs to by the fixed rules: names, dates, year-months and
// country words as tie-breakers.
#include <gtest/gtest.h>

#include "ammo/ammo_resolve.h"
#include "ammo_fixture.h"
#include "core/text.h"

namespace vm {
namespace {

// One row of the table below: the inputs for a single resolve call and the whole Resolution it
// must return. Rows are filled by position, so a new or moved field shifts the meaning of every
// row.
struct ResolveCase {
  const char* name;
  QString text;
  QString title;
  // May hold empty strings or the same name twice; rows below pin down both.
  QStringList cands;
  // Maps a candidate's name to its date range as text. One row passes an array instead, which must
  // end as an ordinary non-match.
  ojson schedules;
  // False makes the loop pass a null country list, which turns the tie-breaker off.
  bool countries = true;
  // Keyed by candidate name, with the list of its other names as the value. A hit on an alias
  // still returns the candidate's own name.
  AliasIndex aliases;
  Resolution expected;
};

const QStringList COUNTRIES = {"沙特", "越南", "迪拜"};

// The tiers run from strongest to weakest: exact title 0.99, name contained 0.95, date 0.93,
// year-month 0.85. A country word only narrows a tie within the last two, at a cost of 0.05. A
// failed match returns an empty name and 0.0, and its evidence tells a text with no date from one
// whose date settled nothing.
TEST(AmmoResolve, TheRulesInTheirOrder) {
  // The name starts after 1,200 filler characters, so it lies wholly outside the part that is
  // searched.
  const QString far_name = QString(1200, QLatin1Char('x')) + "远方展";
  // November 18 falls inside both ranges, so a date without a year hits both shows and only
  // "2026年11月" separates them.
  const ojson two_years = {{"2025越南机械展", "2025.11.17-11.19"}, {"2026越南机械展", "2026.11.18-11.20"}};
  // Same year and overlapping days: November 18 hits both, which leaves the country in the name as
  // the only difference.
  const ojson two_countries = {{"2026沙特五金展", "2026.11.17-11.19"}, {"2026越南五金展", "2026.11.18-11.20"}};
  // The ranges do not overlap but share November 2026, so a year-month without a day ties them.
  const ojson two_months = {{"沙特五金展", "2026.11.1-11.3"}, {"越南五金展", "2026.11.25-11.27"}};
  const ResolveCase cases[] = {
      {"no candidate", "2026年11月18日 沙特", "沙特展", {}, {}, true, {}, {"", 0.0, "no_candidate"}},
      {"empty candidates only", "2026年11月18日", "A展", {"", ""}, {}, true, {}, {"", 0.0, "no_candidate"}},
      {"title equal after normalising", "正文", "Expo (2026)", {"Expo（2026）"}, {}, true, {}, {"Expo（2026）", 0.99, "name_exact"}},
      {"title equal but for spaces and dashes", "", " 越南-机械 展 ", {"越南机械展"}, {}, true, {}, {"越南机械展", 0.99, "name_exact"}},
      {"empty title is never exact", "没有日期", "", {"越南机械展"}, {}, true, {}, {"", 0.0, "no_date_in_text"}},
      {"a candidate listed twice is one hit", "", "越南机械展", {"越南机械展", "越南机械展"}, {}, true, {},
       {"越南机械展", 0.99, "name_exact"}},
      {"two exact hits pass to the contained name", "本届B展开幕", "A展", {"A 展", "A-展", "B展"}, {}, true, {},
       {"B展", 0.95, "name_contains"}},
      {"its own name in the head before its alias", "主展现场", "别名展", {"主展"}, {}, true, {{"主展", {"别名展"}}},
       {"主展", 0.95, "name_contains"}},
      {"an alias equal to the title", "正文", "别名展", {"主展"}, {}, true, {{"主展", {"别名展"}}}, {"主展", 0.99, "name_exact"}},
      {"a name past the head", far_name, "", {"远方展"}, {}, true, {}, {"", 0.0, "no_date_in_text"}},
      {"no date, schedules or not", "行业报告", "", {"越南机械展"}, {{"越南机械展", "2026.11.18-11.20"}}, true, {},
       {"", 0.0, "no_date_in_text"}},
      {"one date hit", "11月18日开幕", "", {"越南机械展", "沙特展"}, {{"越南机械展", "2026.11.18-11.20"}, {"沙特展", "2026.6.1-6.3"}},
       true, {}, {"越南机械展", 0.93, "date_hit"}},
      {"a year-less date ties two years, the year-month decides", "11月18日，2026年11月", "", {"2025越南机械展", "2026越南机械展"},
       two_years, true, {}, {"2026越南机械展", 0.85, "year_month_hit"}},
      {"the country breaks a tie of dates", "沙特站 11月18日", "", {"2026沙特五金展", "2026越南五金展"}, two_countries, true, {},
       {"2026沙特五金展", 0.93 - 0.05, "date_hit+country"}},
      {"both countries break nothing", "沙特 越南 11月18日", "", {"2026沙特五金展", "2026越南五金展"}, two_countries, true, {},
       {"", 0.0, "ambiguous_or_no_date_match"}},
      {"no country list breaks nothing", "沙特站 11月18日", "", {"2026沙特五金展", "2026越南五金展"}, two_countries, false, {},
       {"", 0.0, "ambiguous_or_no_date_match"}},
      {"the country breaks a tie of year-months", "沙特 2026年11月", "", {"沙特五金展", "越南五金展"}, two_months, true, {},
       {"沙特五金展", 0.85 - 0.05, "year_month_hit+country"}},
      {"a country alone selects nothing", "沙特 2026年3月", "", {"沙特五金展"}, {{"沙特五金展", "2026.11.1-11.3"}}, true, {},
       {"", 0.0, "ambiguous_or_no_date_match"}},
      {"an unreadable schedule takes no part in dates", "11月18日", "", {"越南机械展"}, {{"越南机械展", "待定"}}, true, {},
       {"", 0.0, "ambiguous_or_no_date_match"}},
      {"an unreadable schedule still counts by name", "越南机械展 11月18日", "", {"越南机械展"}, {{"越南机械展", "待定"}}, true,
       {}, {"越南机械展", 0.95, "name_contains"}},
      {"schedules that are no map", "11月18日", "", {"越南机械展"}, ojson::array({"2026.11.18"}), true, {},
       {"", 0.0, "ambiguous_or_no_date_match"}},
      {"a punctuation-only name is never tested", "（）展会", "", {"（）"}, {}, true, {}, {"", 0.0, "no_date_in_text"}},
  };
  for (const auto& c : cases) {
    const Resolution r = resolve(c.text, c.title, c.cands, c.schedules, c.countries ? &COUNTRIES : nullptr, &c.aliases);
    EXPECT_EQ(r, c.expected) << c.name << ": " << r.name.toStdString() << " " << r.confidence << " " << r.evidence.toStdString();
  }
}

// The table writes its narrowed confidences as subtractions because the result is not always the
// double nearest the rounded decimal: 0.93 - 0.05 equals 0.88, yet 0.85 - 0.05 falls just below
// 0.80.
TEST(AmmoResolve, NarrowedConfidencesAreTheTierMinusFiveHundredths) {
  EXPECT_EQ(0.93 - 0.05, 0.88);
  EXPECT_NE(0.85 - 0.05, 0.80);
  EXPECT_EQ(QString::number(0.85 - 0.05, 'g', 16), "0.7999999999999999");
  // Two decimals hide the difference, so printed output cannot show which double is held.
  EXPECT_EQ(QString::number(0.85 - 0.05, 'f', 2), "0.80");
}

// Growth figures and prices in a material are no dates: they never file it under a show
// whose days they happen to spell.
TEST(AmmoResolve, QuantitiesAreNoDateSignals) {
  // December 5 lies inside this range, so a 12.5 wrongly read as a date would produce a hit.
  const ojson december = {{"12月五金展", "2026.12.1-12.6"}};
  // The same digits appear with and without a unit. The last row has both, showing that a quantity
  // is passed over without discarding the real date beside it.
  const struct {
    QString text;
    Resolution expected;
  } cases[] = {
      {"同比增长12.5%，单价12.5万", {"", 0.0, "no_date_in_text"}},
      {"规模1.2亿，12.5倍", {"", 0.0, "no_date_in_text"}},
      {"开幕 12.5", {"12月五金展", 0.93, "date_hit"}},
      {"12月5日开幕", {"12月五金展", 0.93, "date_hit"}},
      {"展期2026.12.5，增长12.5%", {"12月五金展", 0.93, "date_hit"}},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve(c.text, "", {"12月五金展"}, december), c.expected) << c.text.toStdString();
}

TEST(AmmoResolve, OnlyTheFirst1200CharactersOfTitleLineFeedAndTextCount) {
  const ojson sched = {{"越南机械展", "2026.11.18-11.20"}};
  // The head is the title, a line feed and the text: 1,200 characters in all.
  const QString title = "T";
  // The 2 is the one-character title plus the line feed, and the 6 is the length of "11月18日". With
  // 1,192 fillers the date ends exactly on character 1,200.
  const QString near = QString(RESOLVE_HEAD_CHARS - 2 - 6, QLatin1Char('x')) + "11月18日";
  EXPECT_EQ(resolve(near, title, {"越南机械展"}, sched).evidence, "date_hit");
  // One more filler pushes the closing "日" past the limit, and what is left no longer counts as a
  // date.
  EXPECT_EQ(resolve(QLatin1Char('x') + near, title, {"越南机械展"}, sched).evidence, "no_date_in_text");
  // Emoji count one character each.
  const QString emoji = QString::fromUtf8("🚀").repeated(RESOLVE_HEAD_CHARS - 2 - 6) + "11月18日";
  // Each emoji takes two QChars, so a limit counted in UTF-16 units would cut the text long before
  // the date.
  EXPECT_EQ(resolve(emoji, title, {"越南机械展"}, sched).evidence, "date_hit");
}

}  // namespace
}  // namespace vm
