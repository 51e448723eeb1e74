/*
 * Pins how a free-text show date becomes a first and last day, and how one string of show names
 * becomes a list. A single table drives the range parser and compares both ends as ISO text, so a
 * missing date shows up as an empty string. The other tests feed JSON values to the same
 * functions, where the kind of value matters as well as the text. Nothing here reads settings or
 * files.
 */
#include <gtest/gtest.h>

#include "exhibitions/exh_dates.h"

namespace vm {
namespace {

struct RangeCase {
  const char* text;
  const char* start;  // "" = no date
  const char* end;
};

// An end takes what it leaves out from the start: 2026.11.18-20 borrows year and month. If it then
// falls before the start it moves on, so 2026.12.30-1.2 ends on 2027-01-02. An end with its own
// year is not moved: 2026.11.20-2026.11.18 shrinks to the start day, as does an impossible end
// such as 11.31. 2028.3.1-2.29 shrinks too, since 2029 has no 29 February. An impossible start
// leaves no dates at all, even before a good end.
TEST(ParseExhRange, WorkedTable) {
  const RangeCase cases[] = {
      {"2026.11.18-11.20", "2026-11-18", "2026-11-20"},
      {"2026.11.18-20", "2026-11-18", "2026-11-20"},
      {"2026.11.18 至 11.20", "2026-11-18", "2026-11-20"},
      {"2026.11.18—11.20", "2026-11-18", "2026-11-20"},
      {"2026.11.18–11.20", "2026-11-18", "2026-11-20"},
      {"2026.11.18~~11.20", "2026-11-18", "2026-11-20"},
      {"2026.11.18到11.20", "2026-11-18", "2026-11-20"},
      {"2026-11-18 ~ 2026-11-21", "2026-11-18", "2026-11-21"},
      {"2026.11-18-20", "2026-11-18", "2026-11-20"},
      {"2026.12.30-1.2", "2026-12-30", "2027-01-02"},
      {"2026.12.30-2027.1.2", "2026-12-30", "2027-01-02"},
      {"2026.11.18", "2026-11-18", "2026-11-18"},
      {"2026.11.20-2026.11.18", "2026-11-20", "2026-11-20"},
      {"2026.11.18-11.31", "2026-11-18", "2026-11-18"},
      {"2028.3.1-2.29", "2028-03-01", "2028-03-01"},
      {"2026.2.30-3.2", "", ""},
      {"2026.13.1", "", ""},
      {"2026年11月18日-20日", "", ""},
      {"2026/11/18", "", ""},
      {"2026.11", "", ""},
      {"待定", "", ""},
      {"待公布", "", ""},
      {"", "", ""},
      {"第12届 2026.11.18-11.20 上海", "2026-11-18", "2026-11-20"},
      {"2026.3.1 展期 2026.11.18-11.20", "2026-03-01", "2026-11-20"},
      {"２０２６.１１.１８-２０", "2026-11-18", "2026-11-20"},
      {"2026年待定", "", ""},
      {"2026年11月18日 2026.11.18", "2026-11-18", "2026-11-18"},
      // A day alone before the start day ends in the following month.
      {"2026.11.28-3", "2026-11-28", "2026-12-03"},
      {"2026.12.30-2", "2026-12-30", "2027-01-02"},
      {"2026.\u3000", "", ""},
      {"2026.11.18\u3000至\u300011.20", "2026-11-18", "2026-11-20"},
  };
  for (const auto& c : cases) {
    const ExhRange r = _parse_exh_range(QString::fromUtf8(c.text));
    EXPECT_EQ(iso_date(r.start), QString::fromUtf8(c.start)) << c.text;
    EXPECT_EQ(iso_date(r.end), QString::fromUtf8(c.end)) << c.text;
    // A range has both ends or neither; a single day is its own end.
    EXPECT_EQ(r.start.isValid(), r.end.isValid()) << c.text;
  }
}

TEST(ParseExhRange, NonTextValuesHaveNoDate) {
  EXPECT_FALSE(_parse_exh_range(ojson()).has_dates());
  EXPECT_FALSE(_parse_exh_range(ojson(20261118)).has_dates());
  EXPECT_TRUE(_parse_exh_range(ojson("2026.11.18")).has_dates());
}

TEST(SplitExhibitionNames, SeparatorsTrimAndRepeats) {
  // A repeat keeps its first place and empty pieces vanish, so the closing ;; adds no entry.
  EXPECT_EQ(split_exhibition_names(QStringLiteral("A，B、A | C;;")), (QStringList{"A", "B", "C"}));
  EXPECT_EQ(split_exhibition_names(QStringLiteral(" ,，;；、| \u3000 ")), QStringList{});
  EXPECT_EQ(split_exhibition_names(ojson()), QStringList{});
  // Repeats are compared with case, so both spellings stay.
  EXPECT_EQ(split_exhibition_names(QStringLiteral("Expo,expo")), (QStringList{"Expo", "expo"}));
  // A space inside a name is no separator; only the ends of each piece are trimmed.
  EXPECT_EQ(split_exhibition_names(QStringLiteral("上海 机床展 ；越南展")), (QStringList{"上海 机床展", "越南展"}));
  // A number is split as its decimal text, while the null above gives an empty list.
  EXPECT_EQ(split_exhibition_names(ojson(12)), QStringList{"12"});
}

}  // namespace
}  // namespace vm
