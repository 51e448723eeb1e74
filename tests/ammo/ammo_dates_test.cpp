// Names in their compared form, and the dates materials and schedules mention.
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QRegularExpression>

#include "ammo/ammo_dates.h"
#include "core/text.h"

namespace vm {
namespace {

using YMs = std::set<YearMonth>;
using MDs = std::set<MonthDay>;

// Checks how names are normalised and how year-months, month-days and schedule spans are read from
// text. Fixed tables pin down the edge cases first. The last test then feeds random strings to
// _ym_set and _md_set and compares them with ym_by_pattern and md_by_pattern, slower regex
// versions kept here as a reference. A change to what counts as a date must therefore be made in
// the reader, in its reference and in the tables alike.
TEST(AmmoDates, NormDropsSpacesAndTheVariablePunctuationOnly) {
  const std::pair<QString, QString> cases[] = {
      {"", ""},
      {"Expo (2026)", "Expo2026"},
      {"Expo（2026）", "Expo2026"},
      {"A–B", "A–B"},
      {"AbC", "AbC"},
      {"【越南】 胡志明·机床—展_2026、第一届，A,B。C.D：E:F　G•H[I]", "越南胡志明机床展2026第一届ABCDEFGHI"},
      {"《青机展》/“上海”", "《青机展》/“上海”"},
      {"展🚀会", "展🚀会"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(_norm(in), out) << in.toStdString();
  EXPECT_EQ(_norm(ojson()), "");
}

TEST(AmmoDates, YearMonthsOfAText) {
  // In "2026-2027" the two digits after the dash read as month 20, which is out of range. The
  // leading 20 of a year must be ASCII, while the month may use full-width digits.
  const std::pair<QString, YMs> cases[] = {
      {"2026年3月", {{2026, 3}}},  {"2026.3", {{2026, 3}}},    {"2026/3", {{2026, 3}}},
      {"2026 年 3 月", {{2026, 3}}}, {"2026.11.18", {{2026, 11}}}, {"2026-2027", {}},
      {"1999.5", {}},              {"2026年", {}},              {"２０２6年３月", {}},
      {"2026年３月、2027）12", {{2026, 3}, {2027, 12}}},      {"2026.13", {}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(_ym_set(in), out) << in.toStdString();
}

TEST(AmmoDates, MonthDaysOfAText) {
  // Days are checked against 31 and not against the month, so 2.31 is kept. In "2026.11.18" the
  // pair 26.11 is skipped because a digit stands before it, which leaves 11.18.
  const std::pair<QString, MDs> cases[] = {
      {"11月18日", {{11, 18}}}, {"11 月 18 号", {{11, 18}}}, {"11/18", {{11, 18}}}, {"11-18", {{11, 18}}},
      {"2026.11.18", {{11, 18}}}, {"13.5", {}}, {"123.45", {}}, {"10:30", {}}, {"2.31", {{2, 31}}},
      {"11月18日至20日", {{11, 18}}}, {"３月５日", {{3, 5}}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(_md_set(in), out) << in.toStdString();
}

// Growth figures, prices and counts are no dates.
TEST(AmmoDates, ANumberWithAUnitOrTheTailOfADecimalIsNoDate) {
  // A unit rules a pair out even after a space, as in "3.5 ％". In "123.4.5" the pair 4.5 follows a
  // number that is no year, whereas 11.18 after 2026 stays a date.
  const std::pair<QString, MDs> cases[] = {
      {"同比增长12.5%，单价12.5万", {}},
      {"12.5%", {}},
      {"增长 3.5 ％", {}},
      {"规模1.2亿", {}},
      {"单价3.8元", {}},
      {"翻了2.5倍", {}},
      {"新增5.6家", {}},
      {"共6.8个", {}},
      {"面积3.2㎡", {}},
      {"编号123.4.5", {}},
      {"展期2026.11.18，增长12.5%", {{11, 18}}},
      {"3.12开展", {{3, 12}}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(_md_set(in), out) << in.toStdString();
}

// Two null dates stand for a schedule without a readable span.
struct SpanCase {
  QString schedule;
  QDate start, end;
};

TEST(AmmoDates, ScheduleSpans) {
  // An end that is no real date (11.31) or lies before the start (12.28-1.3) collapses the span to
  // its first day. An impossible start such as 2.30 voids the whole schedule, even with a valid
  // end.
  const SpanCase cases[] = {
      {"2026.11.18-11.20", {2026, 11, 18}, {2026, 11, 20}},
      {"2026-11-18~2026-11-20", {2026, 11, 18}, {2026, 11, 20}},
      {"2026年11月18日", {2026, 11, 18}, {2026, 11, 18}},
      {"2026.11.18-20", {2026, 11, 18}, {2026, 11, 20}},
      {"2026.11.28-12.3", {2026, 11, 28}, {2026, 12, 3}},
      {"2026.12.28-2027.1.3", {2026, 12, 28}, {2027, 1, 3}},
      {"2026.12.28-1.3", {2026, 12, 28}, {2026, 12, 28}},
      {"2026.11.18-11.31", {2026, 11, 18}, {2026, 11, 18}},
      {"2026年11月18-20日", {2026, 11, 18}, {2026, 11, 20}},
      {"2026.2.30-3.2", {}, {}},
      {"2026/11/18", {}, {}},
      {"待定", {}, {}},
      {"", {}, {}},
      {"２026.11.18", {}, {}},
      {"2026.１１.１８-２０", {2026, 11, 18}, {2026, 11, 20}},
  };
  for (const auto& c : cases) EXPECT_EQ(_sched_range(c.schedule), (ExhRange{c.start, c.end})) << c.schedule.toStdString();
  EXPECT_EQ(_sched_range(ojson()), ExhRange{});
}

// A range is read whole: its end takes the missing year and month from the date the range
// starts at, also when that date closes with 日.
TEST(AmmoDates, ASpanIsReadWhole) {
  // Several dates in one schedule give a span from the earliest start to the latest end: in the
  // last case the closing 5 belongs to 2027.3, so the span runs to 2027-03-05.
  const SpanCase cases[] = {
      {"2026年11月18日-20日", {2026, 11, 18}, {2026, 11, 20}},
      {"2026年11月18日至2026年11月20日", {2026, 11, 18}, {2026, 11, 20}},
      {"2026年11月18日至11月20日", {2026, 11, 18}, {2026, 11, 20}},
      {"2026年11月28日 — 12月2日", {2026, 11, 28}, {2026, 12, 2}},
      {"2026.11.18 2027.3.1-5", {2026, 11, 18}, {2027, 3, 5}},
  };
  for (const auto& c : cases) EXPECT_EQ(_sched_range(c.schedule), (ExhRange{c.start, c.end})) << c.schedule.toStdString();
}

TEST(AmmoDates, MonthsAndDaysASpanCovers) {
  EXPECT_EQ(_range_ym({2026, 11, 28}, {2027, 2, 3}), (YMs{{2026, 11}, {2026, 12}, {2027, 1}, {2027, 2}}));
  EXPECT_EQ(_range_ym({2026, 11, 28}, {}), YMs{});
  // A reversed span gives an empty set, as does one with a null end.
  EXPECT_EQ(_range_ym({2026, 11, 28}, {2026, 10, 1}), YMs{});
  EXPECT_EQ(_range_md({2026, 11, 18}, {2026, 11, 20}), (MDs{{11, 18}, {11, 19}, {11, 20}}));
  EXPECT_EQ(_range_md({2026, 11, 18}, {2026, 11, 18}), (MDs{{11, 18}}));
  // The span has 100 days but only the first 61 are listed: 31 in January, 28 in February and 2 in
  // March, so 3/2 is the last one in.
  const MDs long_span = _range_md({2026, 1, 1}, QDate(2026, 1, 1).addDays(99));
  EXPECT_EQ(long_span.size(), 61u);
  EXPECT_TRUE(long_span.count({3, 2}));
  EXPECT_FALSE(long_span.count({3, 3}));
  EXPECT_EQ(_range_md({}, {2026, 1, 1}), MDs{});
}


// The date signals as the patterns describe them, for comparing the hand-written readers.
YMs ym_by_pattern(const QString& text) {
  // Nothing guards the right side of the month, so "2026.113" matches as month 11.
  static const QRegularExpression re = uregex(QStringLiteral("(20\\d{2})\\s*[年\\.\\-/）\\)]\\s*(\\d{1,2})"));
  YMs out;
  for (auto it = re.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    const int y = decimal_number(m.capturedView(1)), mo = decimal_number(m.capturedView(2));
    // The range is checked after matching, so a rejected pair is still consumed and the search
    // resumes behind it.
    if (y >= 0 && mo >= 1 && mo <= 12) out.insert({y, mo});
  }
  return out;
}

// Tells whether the numeric pair at [start, end) is a quantity: either a unit follows it, or it is
// the tail of a longer dotted number whose first part is not a year.
bool quantity_by_hand(const QString& text, qsizetype start, qsizetype end) {
  static const QString units = QStringLiteral("%％万亿元倍家个㎡");
  qsizetype i = end;
  while (i < text.size() && is_py_space(text.at(i).unicode()) && !text.at(i).isSurrogate()) ++i;
  if (i < text.size() && units.contains(text.at(i))) return true;
  if (start == 0 || text.at(start - 1) != QLatin1Char('.')) return false;
  // Code points are needed because a digit such as 𝟐 takes two UTF-16 units and would otherwise
  // not be recognised as one digit.
  const QList<uint> before = text.left(start - 1).toUcs4();
  int n = 0;
  for (auto it = before.rbegin(); it != before.rend() && QChar::isDigit(char32_t(*it)); ++it) ++n;
  if (n == 0) return false;
  // Exactly four digits starting with 20 count as a year, so "2026.11.18" keeps 11.18 while
  // "1999.5.6" loses 5.6. With n at 4 the two lookups stay within the list.
  const bool year = n == 4 && before[before.size() - 4] == U'2' && before[before.size() - 3] == U'0';
  return !year;
}

MDs md_by_pattern(const QString& text) {
  static const QRegularExpression written = uregex(QStringLiteral("(\\d{1,2})\\s*月\\s*(\\d{1,2})\\s*[日号]"));
  // The lookarounds stop a match from starting or ending inside a longer run of digits, so
  // "123.45" gives nothing.
  static const QRegularExpression numeric = uregex(QStringLiteral("(?<!\\d)(\\d{1,2})[\\.\\-/](\\d{1,2})(?!\\d)"));
  MDs out;
  auto keep = [&out](int mo, int d) {
    if (mo >= 1 && mo <= 12 && d >= 1 && d <= 31) out.insert({mo, d});
  };
  for (auto it = written.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    keep(decimal_number(m.capturedView(1)), decimal_number(m.capturedView(2)));
  }
  for (auto it = numeric.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    // Only the numeric form needs this test, since the written form already ends in 日 or 号.
    if (!quantity_by_hand(text, m.capturedStart(0), m.capturedEnd(0)))
      keep(decimal_number(m.capturedView(1)), decimal_number(m.capturedView(2)));
  }
  return out;
}

TEST(AmmoDates, TheReadersFindWhatTheirPatternsFind) {
  // The symbols mix ASCII, full-width, Arabic and non-BMP digits with separators, units and
  // spaces, so that short random strings often land on the boundaries of the patterns.
  const QStringList alphabet = {"2", "0", "1", "3", "9", "１", "𝟐", "٣", "年", "月", "日", "号", ".", "-", "/", "）",
                                ")", " ", "　", "%", "万", "x", "展", "\n"};
  // A fixed seed repeats the same texts on every run, so a mismatch can be reproduced.
  QRandomGenerator rng(20261219);
  for (int round = 0; round < 30000; ++round) {
    QString text;
    // The upper bound is exclusive, giving 1 to 23 symbols.
    const int len = int(rng.bounded(1, 24));
    for (int i = 0; i < len; ++i) text += alphabet[int(rng.bounded(alphabet.size()))];
    ASSERT_EQ(_ym_set(text), ym_by_pattern(text)) << text.toStdString();
    ASSERT_EQ(_md_set(text), md_by_pattern(text)) << text.toStdString();
  }
}

}  // namespace
}  // namespace vm
