// The radar's open days by place and industry, and the local trace of a country in a text.
#include <gtest/gtest.h>

#include "exhibitions/exh_fixture.h"
#include "exhibitions/open_days.h"

namespace vm {
namespace {

// The industry matters only for a country the table knows as abroad: 机床 gives 120 for 越南 but 90
// for 青岛. Names without such a country get 90 too, among them 日本国际机床展 and the Latin Vietnam
// Machine Expo.
TEST(OpenDays, ByCountryOfTheNameAndHeavyIndustryWords) {
  struct Case {
    QString industry, ex;
    int days;
  };
  const std::vector<Case> cases = {
      {"机床", "青岛国际机床展", 90},       {"", "上海食品展", 90},
      {"机床", "越南国际机床展", 120},      {"食品", "越南国际食品展", 60},
      {"重工业设备", "印尼工业展", 120},    {"", "印尼家居展", 60},
      {"五金", "迪拜五金展", 60},           {"家具", "迪拜家具展", 120},
      {"机床", "日本国际机床展", 90},       {"机床", "", 90},
      {"MACHINE", "Vietnam Machine Expo", 90},
  };
  for (const Case& c : cases)
    EXPECT_EQ(_radar_open_days(c.industry, c.ex), c.days) << c.industry.toStdString() << " / " << c.ex.toStdString();
}

TEST(OpenDays, LocalTraceByAliasCountryNameOrHint) {
  struct Case {
    QString text, country;
    bool trace;
  };
  // A word about trade abroad counts for whichever country is asked: hanoi 新厂投产 fails and hanoi
  // 新厂出海 passes, and 机床出口增长 passes even for 墨西哥. A city helps only where it is an alias, so 迪拜
  // stands for 阿联酋 but 曼谷 not for 泰国. An empty text has no trace.
  const std::vector<Case> cases = {
      {"", "越南", false},
      {"", "", false},
      {"Ho Chi Minh 新厂投产", "越南", true},
      {"hanoi 新厂投产", "越南", false},  // aliases are case-sensitive
      {"hanoi 新厂出海", "越南", true},
      {"迪拜新港扩建", "阿联酋", true},
      {"Dubai port", "阿联酋", true},
      {"Japan Osaka", "日本", true},
      {"泰国工业园招商", "泰国", true},
      {"曼谷工业园招商", "泰国", false},
      {"机床出口增长", "", true},
      {"机床出口增长", "墨西哥", true},
      {"上海新厂投产", "越南", false},
      {"越南新厂投产", "越南", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(_radar_has_local_trace(c.text, c.country), c.trace) << c.text.toStdString() << " / " << c.country.toStdString();
}

}  // namespace
}  // namespace vm
