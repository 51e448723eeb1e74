// Names in their compared form, and the dates materials and schedules mention.
#include <gtest/gtest.h>

#include "ammo/ammo_dates.h"

namespace vm {
namespace {

using YMs = std::set<YearMonth>;
using MDs = std::set<MonthDay>;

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
  const std::pair<QString, YMs> cases[] = {
      {"2026年3月", {{2026, 3}}},  {"2026.3", {{2026, 3}}},    {"2026/3", {{2026, 3}}},
      {"2026 年 3 月", {{2026, 3}}}, {"2026.11.18", {{2026, 11}}}, {"2026-2027", {}},
      {"1999.5", {}},              {"2026年", {}},              {"２０２6年３月", {}},
      {"2026年３月、2027）12", {{2026, 3}, {2027, 12}}},      {"2026.13", {}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(_ym_set(in), out) << in.toStdString();
}

TEST(AmmoDates, MonthDaysOfAText) {
  const std::pair<QString, MDs> cases[] = {
      {"11月18日", {{11, 18}}}, {"11 月 18 号", {{11, 18}}}, {"11/18", {{11, 18}}}, {"11-18", {{11, 18}}},
      {"2026.11.18", {{11, 18}}}, {"13.5", {}}, {"123.45", {}}, {"10:30", {}}, {"2.31", {{2, 31}}},
      {"11月18日至20日", {{11, 18}}}, {"３月５日", {{3, 5}}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(_md_set(in), out) << in.toStdString();
}

// Growth figures, prices and counts are no dates.
TEST(AmmoDates, ANumberWithAUnitOrTheTailOfADecimalIsNoDate) {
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

struct SpanCase {
  QString schedule;
  QDate start, end;
};

TEST(AmmoDates, ScheduleSpans) {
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
  EXPECT_EQ(_range_ym({2026, 11, 28}, {2026, 10, 1}), YMs{});
  EXPECT_EQ(_range_md({2026, 11, 18}, {2026, 11, 20}), (MDs{{11, 18}, {11, 19}, {11, 20}}));
  EXPECT_EQ(_range_md({2026, 11, 18}, {2026, 11, 18}), (MDs{{11, 18}}));
  const MDs long_span = _range_md({2026, 1, 1}, QDate(2026, 1, 1).addDays(99));
  EXPECT_EQ(long_span.size(), 61u);
  EXPECT_TRUE(long_span.count({3, 2}));
  EXPECT_FALSE(long_span.count({3, 3}));
  EXPECT_EQ(_range_md({}, {2026, 1, 1}), MDs{});
}

}  // namespace
}  // namespace vm
