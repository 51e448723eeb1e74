/*
 * Pins how a long exhibition name is cut down to city plus topic, how a list of names becomes a
 * display map, and how a show's year and month are found. Besides its arguments the code reads
 * CONFIG: view_mode changes the wording of brand shows and exhibition_schedules supplies dates.
 */
#include <gtest/gtest.h>

#include "exh_fixture.h"
#include "exhibitions/short_names.h"

namespace vm {
namespace {

class ShortNames : public test::ExhTest {};

TEST_F(ShortNames, Rules) {
  CONFIG.set("view_mode", "project");
  // The city argument only fills a gap: 国际机床展 with 上海市 gives 上海机床展. Where a name holds both a
  // country and a city, the city wins, so 越南上海联合机床展 also gives 上海机床展.
  struct Case { const char* full; const char* city; const char* out; } cases[] = {
      {"", "", ""},
      {"   ", "", ""},
      {"2026上海国际机床展", "", "上海机床展"},
      {"越南上海联合机床展", "", "上海机床展"},
      {"越南国际机床展", "", "越南机床展"},
      {"国际机床展", "上海市", "上海机床展"},
      {"国际机床展", "海口", "海口机床展"},
      {"上海国际工业博览会", "", "上海国际工业博览会"},
      {"VM Expo 2026: 国际机床展（春季）", "", "国际机床展"},
      {"甲品牌—乙品牌 — ABC-12 国际汽配展", "", "国际汽配展"},
      {"ABC 2026 机床", "", "机床"},
      {"ABC 机床（x）", "", "机床"},
      {"ABC（机床）", "", "ABC（机床）"},
      {"青食展·成都站", "", "成都青食展"},
      {"成都汽配与车展", "", "成都汽配展"},
      {"青车·汽配上海站", "", "上海汽配展"},
      {"广州家居建材博览会", "", "广州居博会"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(short_exhibition_name(QString::fromUtf8(c.full), QString::fromUtf8(c.city)), QString::fromUtf8(c.out)) << c.full;
  CONFIG.set("view_mode", "industry");
  EXPECT_EQ(short_exhibition_name("青食展·成都站"), QStringLiteral("成都食品展"));
  // With no view_mode set, the result is the project wording.
  CONFIG.erase("view_mode");
  EXPECT_EQ(short_exhibition_name("青食展·成都站"), QStringLiteral("成都青食展"));
}

TEST_F(ShortNames, DisplayMapKeepsCollidingNamesFull) {
  // With its city, 国际机床展B would shorten to the same text as 2026上海机床展, so both keep their full
  // names. The repeated input yields one entry, hence three for four names.
  const ojson meta = ojson::parse(R"J({"国际机床展B": {"city": "上海"}, "越南机床展": {"city": ""}})J");
  const auto m = exhibition_display_map({"2026上海机床展", "国际机床展B", "越南机床展", "2026上海机床展"}, meta);
  EXPECT_EQ(m.size(), 3);
  EXPECT_EQ(m.value("2026上海机床展"), QStringLiteral("2026上海机床展"));
  EXPECT_EQ(m.value("国际机床展B"), QStringLiteral("国际机床展B"));
  EXPECT_EQ(m.value("越南机床展"), QStringLiteral("越南机床展"));
  EXPECT_EQ(exhibition_display_map({"越南机床展 "}).value("越南机床展 "), QStringLiteral("越南机床展"));
  EXPECT_TRUE(exhibition_display_map({}).isEmpty());
}

TEST_F(ShortNames, YearMonth) {
  // A range gives the month of its first day; B has no date, so only a month written in the name
  // itself can answer.
  CONFIG.set("exhibition_schedules", ojson::parse(R"J({"A": "2026.11.18-11.20", "B": "待定", "C": "2026-03-05"})J"));
  EXPECT_EQ(_ex_year_month("A"), QStringLiteral("2026年11月"));
  EXPECT_EQ(_ex_year_month("B 2026年12月展"), QStringLiteral("2026年12月"));
  EXPECT_EQ(_ex_year_month("B"), QString());
  EXPECT_EQ(_ex_year_month("C"), QStringLiteral("2026年3月"));
  CONFIG.erase("exhibition_schedules");
  EXPECT_EQ(_ex_year_month("A"), QString());
}

}  // namespace
}  // namespace vm
