// What a show's name told about it, read through its saved renames: the organizer's entry
// with its industry (the intel industry key, the customers its rows meet), its country and
// its product dictionary.
#include <gtest/gtest.h>

#include "exhibitions/dictionaries.h"
#include "exhibitions/ex_index.h"
#include "exhibitions/exh_fixture.h"
#include "exhibitions/show_entry.h"

namespace vm {
namespace {

using test::ev;

class ShowEntryTest : public test::ExhTest {
 protected:
  ShowEntryTest() {
    _reset_dictionaries();
    CONFIG.set("view_mode", "project");
    write_twin(QINGKE_SCHEDULE_PATH,
               {{"industries",
                 {{"工业/机床展", {{"events", {ev("青机展·上海国际机床展览会", "2027.3.10-3.13"),
                                              ev("越南（胡志明）国际机床及金属加工展", "2027.7.7-7.9")}}}},
                  {"家居建材展", {{"events", {ev("沪上家居博览会", "2027.3.18-3.21")}}}}}}});
    write_json("config/qingke_dicts/machine_tool.json", {{"categories", {{"金属切削机床", {"车床"}}}}});
    write_json("config/qingke_dicts/furniture_expo.json", {{"categories", {{"家具与软装定制", {"沙发"}}}}});
    _reset_schedule_caches();
  }
  ~ShowEntryTest() override { _reset_dictionaries(); }
};

TEST_F(ShowEntryTest, ARenamedShowIsReadAsTheEntryItWasRenamedFrom) {
  struct Case {
    const char* show;
    const char* renamed_from;  // nullptr: never renamed
    const char* key;           // the intel industry key with the working industry 机床
    bool meets;                // its 机床 customers meet the rows filed under 工业/机床展
    const char* country;
    const char* product_line;  // the first of the dictionary the pick loads
  };
  const Case cases[] = {
      // A name unlike the official one, that scores the other industry's show.
      {"2027沪上机床博览会", "青机展·上海国际机床展览会", "工业/机床展", true, "", "金属切削机床"},
      // A word of another industry (家 in 国家): the dictionary is still the entry's.
      {"2027上海国际机床展·国家会展中心", "青机展·上海国际机床展览会", "工业/机床展", true, "", "金属切削机床"},
      // Without its country word.
      {"2027胡志明机床博览会", "越南（胡志明）国际机床及金属加工展", "工业/机床展", true, "越南", "金属切削机床"},
      // A show made from material: no entry, its country from its old name.
      {"2027曼谷机床博览会", "2027泰国曼谷国际机床展览会", "机床", false, "泰国", "金属切削机床"},
      // Shows never renamed: the entry's own name, names scoring an entry, and shows no
      // entry knows, whose words give the dictionary.
      {"青机展·上海国际机床展览会", nullptr, "工业/机床展", true, "", "金属切削机床"},
      {"2027沪上机床博览会", nullptr, "家居建材展", false, "", "家具与软装定制"},
      {"2027上海国际机床展·国家会展中心", nullptr, "工业/机床展", true, "", "金属切削机床"},
      {"上海家具精品展", nullptr, "机床", false, "", "家具与软装定制"},
      {"2027曼谷机床博览会", nullptr, "机床", false, "", "金属切削机床"},
  };
  for (const Case& c : cases) {
    const QString show = QString::fromUtf8(c.show);
    SCOPED_TRACE(c.show + std::string(c.renamed_from ? " renamed" : ""));
    CONFIG.set("exhibition_renames", c.renamed_from ? ojson{{c.renamed_from, c.show}} : ojson::object());
    EXPECT_EQ(intel_industry_key(show, QStringLiteral("机床")), QString::fromUtf8(c.key));
    EXPECT_EQ(IntelIndustryMatch(show, QStringLiteral("工业/机床展")).accepts(QStringLiteral("机床")), c.meets);
    EXPECT_EQ(country_of_show(show), QString::fromUtf8(c.country));
    const ojson dict = show_industry_dict(show);
    ASSERT_TRUE(dict["categories"].is_object() && !dict["categories"].empty());
    EXPECT_EQ(dict["categories"].begin().key(), c.product_line);
  }
  // A show named with its country word reads it from its name whatever it was before.
  CONFIG.set("exhibition_renames", {{"越南（胡志明）国际机床及金属加工展", "2027泰国曼谷机床展"}});
  EXPECT_EQ(country_of_show(QStringLiteral("2027泰国曼谷机床展")), QStringLiteral("泰国"));
}

}  // namespace
}  // namespace vm
