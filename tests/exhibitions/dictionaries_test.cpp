/*
 * Checks the loaders of the dictionary files: the show dictionary chosen by name, the matrix
 * dictionary merged from several files, the product families, the industry shows and the choice
 * made at start by edition. Tests write plain JSON files or their `.bin` twins, call a loader and
 * look at the returned JSON and the log. Loading a show dictionary also replaces the shared
 * PRODUCT_LINES, and product families are cached, so the order of calls inside a test is part of
 * what it checks.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "exh_fixture.h"
#include "exhibitions/dictionaries.h"
#include "support/log_capture.h"

namespace vm {
namespace {

class Dictionaries : public test::ExhTest {
 protected:
  Dictionaries() { _reset_dictionaries(); }
  ~Dictionaries() override { _reset_dictionaries(); }
};

TEST_F(Dictionaries, ShowDictionaryChoiceAndProductLines) {
  // The files with categories each begin with a different one, so the first product line tells
  // which file a name led to.
  write_json("config/qingke_dicts/machine_tool.json", {{"categories", {{"金属切削机床", {"车床"}}, {"模具及配套", ojson::array()}}}});
  write_json("config/qingke_dicts/food_expo.json", {{"categories", {{"食材与调味料", {"酱油"}}}}, {"extra", 1}});
  write_json("config/qingke_dicts/furniture_expo.json", {{"categories", {{"家具与软装定制", {"沙发"}}}}});
  write_json("config/qingke_dicts/auto_expo.json", {{"other", 1}});
  // Names are matched by the words in them. 家用汽车 could suit furniture and cars, and furniture
  // wins.
  struct Case { const char* name; const char* first_line; } cases[] = {
      {"青机展", "金属切削机床"}, {"工业/机床展", "金属切削机床"}, {"青食展", "食材与调味料"},
      {"成都食品", "食材与调味料"}, {"居博会", "家具与软装定制"}, {"家用汽车", "家具与软装定制"},
      {"建材", "家具与软装定制"}};
  for (const auto& c : cases) {
    const ojson d = load_industry_dict(QString::fromUtf8(c.name));
    // Must stop the test here, because `first()` may not be called on an empty list.
    ASSERT_FALSE(PRODUCT_LINES().isEmpty()) << c.name;
    EXPECT_EQ(PRODUCT_LINES().first(), QString::fromUtf8(c.first_line)) << c.name;
  }
  EXPECT_EQ(load_industry_dict("青食展")["extra"], 1);
  // No categories: returned as is, product lines emptied.
  EXPECT_EQ(load_industry_dict("汽配")["other"], 1);
  EXPECT_TRUE(PRODUCT_LINES().isEmpty());
  // Blank name: nothing read, product lines kept.
  load_industry_dict("青机展");
  EXPECT_EQ(load_industry_dict("  "), empty_show_dict());
  // The two lines are those of machine_tool.json; 模具及配套 counts although it has no words.
  EXPECT_EQ(PRODUCT_LINES().size(), 2);
}

TEST_F(Dictionaries, BrokenTwinFallsBackToPlainFile) {
  // Plain file and twin hold different categories, so the result shows which of them was read.
  write_json("config/qingke_dicts/machine_tool.json", {{"categories", {{"plain", ojson::array()}}}});
  wf.write("config/qingke_dicts/machine_tool.json.bin", "not a twin!");
  test::LogCapture log;
  EXPECT_TRUE(load_industry_dict("青机展")["categories"].contains("plain"));
  EXPECT_EQ(log.count("[字典解密失败] "), 1);
  write_twin("config/qingke_dicts/machine_tool.json", {{"categories", {{"twin", ojson::array()}}}});
  // A readable twin goes before the plain file. It was written after the earlier load of the same
  // name, so that result was not kept.
  EXPECT_TRUE(load_industry_dict("青机展")["categories"].contains("twin"));
  wf.write("config/qingke_dicts/food_expo.json", "{broken");
  EXPECT_EQ(load_industry_dict("青食展"), empty_show_dict());
  EXPECT_TRUE(log.contains("[字典读取失败] "));
  // Neither twin nor plain file exists for this name; the result is the same empty dictionary as
  // for the broken file above.
  EXPECT_EQ(load_industry_dict("居博会"), empty_show_dict());
}

TEST_F(Dictionaries, MatrixFilesMergeLaterWins) {
  // With no files at all the result still has both keys, so callers can index them.
  EXPECT_EQ(load_matrix_dict(), ojson({{"industries", ojson::object()}, {"exhibition_batches", ojson::array()}}));
  write_json("config/lantour_dicts/plain.json", {{"industries", {{"P", ojson::object()}}}});
  // Plain JSON files in this folder are not merged, only the `.bin` twins.
  EXPECT_TRUE(load_matrix_dict()["industries"].empty());
  write_twin("config/lantour_dicts/a.json", {{"industries", {{"X", {{"categories", {{"c1", {"w"}}}}}}}},
                                            {"exhibition_batches", {{{"batch_name", "一"}}}}});
  write_twin("config/lantour_dicts/b.json", {{"industries", {{"X", {{"categories", {{"c2", {"v"}}}}}}, {"Y", ojson::object()}}},
                                            {"exhibition_batches", {{{"batch_name", "二"}}}}});
  // An unreadable twin is logged and left out, and the others still merge.
  wf.write("config/lantour_dicts/c.json.bin", "garbage");
  write_twin("config/lantour_dicts/d.json", ojson::object());
  // Null members add nothing and are no error, as the sizes below show.
  write_twin("config/lantour_dicts/e.json", {{"industries", nullptr}, {"exhibition_batches", nullptr}});
  test::LogCapture log;
  const ojson m = load_matrix_dict();
  // Batches are appended, so 一 and 二 both stay, while industries are merged by key: X from two
  // files plus Y makes two.
  EXPECT_EQ(m["exhibition_batches"].size(), 2u);
  EXPECT_EQ(m["industries"].size(), 2u);
  // Whichever file the listing gives last defines X whole.
  EXPECT_EQ(m["industries"]["X"]["categories"].size(), 1u);
  EXPECT_TRUE(log.contains("[矩阵字典解密失败] c.json.bin: "));
}

TEST_F(Dictionaries, ProductFamiliesCachedPerIndustry) {
  // Two layouts are accepted: families under a "families" key, or directly in the industry's node.
  // In the second, members that are not lists, such as "note", are dropped.
  write_json("config/product_families.json", ojson::parse(R"J({"industries": {
      "机床": {"families": {"车削": ["车床", "数控车"]}},
      "家具": {"沙发": ["布艺沙发"], "note": "x"}}})J"));
  EXPECT_EQ(load_product_families(" 机床 "), ojson::parse(R"J({"车削": ["车床", "数控车"]})J"));
  EXPECT_EQ(load_product_families("家具"), ojson::parse(R"J({"沙发": ["布艺沙发"]})J"));
  EXPECT_TRUE(load_product_families("无").empty());
  EXPECT_TRUE(load_product_families("").empty());
  QFile::remove("config/product_families.json");
  EXPECT_FALSE(load_product_families("机床").empty()) << "cached for the run";
  EXPECT_TRUE(load_product_families("无").empty());
  write_json("config/product_families.json", {{"industries", "bad"}});
  test::LogCapture log;
  // 新 was not asked for before, so this call reads the file and meets the wrong type.
  EXPECT_TRUE(load_product_families("新").empty());
  EXPECT_TRUE(log.contains("[产品族规则读取失败] "));
}

// The industry edition's working industry, by its focus name, finds the families the file
// holds under the matrix dictionary key that serves it; the name's own entry comes first.
TEST_F(Dictionaries, ProductFamiliesOfTheWorkingIndustryByItsKey) {
  write_json("config/product_families.json", ojson::parse(R"J({"industries": {
      "工业机械 (IME)": {"families": {"机床": ["数控车床"]}},
      "电力新能源": {"families": {"光伏": ["组件"]}},
      "电力新能源 (PNE)": {"families": {"储能": ["电池"]}}}})J"));
  EXPECT_TRUE(load_product_families("工业机械").empty()) << "no dictionary: the name alone";
  _reset_dictionaries();
  set_MATRIX_DICT(ojson::parse(R"J({"industries": {"工业机械 (IME)": {}, "电力新能源 (PNE)": {}}})J"));
  const ojson machines = ojson::parse(R"J({"机床": ["数控车床"]})J");
  // 工业机械 has no entry of its own in the file; the matrix key 工业机械 (IME) serves that name and leads
  // to the families.
  EXPECT_EQ(load_product_families("工业机械"), machines);
  EXPECT_EQ(load_product_families("工业机械 (IME)"), machines);
  // Both 电力新能源 and 电力新能源 (PNE) are in the file. The exact name wins, so the answer is 光伏 and not
  // 储能.
  EXPECT_EQ(load_product_families("电力新能源"), ojson::parse(R"J({"光伏": ["组件"]})J"));
  EXPECT_TRUE(load_product_families("宠物用品").empty());
  _reset_dictionaries();
}

TEST_F(Dictionaries, IndustryShowsExactThenAliases) {
  write_json("config/industry_exhibitions.json", ojson::parse(R"J({"industries": {
      "工业机械 (IME)": {"aliases": ["工业机械", "机床"], "types": ["A"]},
      "家居": {"aliases": ["家具"], "types": ["B"]}}})J"));
  EXPECT_EQ(load_industry_shows("工业机械 (IME)")["types"][0], "A");
  // An alias need only be part of the name: 数控机床 contains 机床, and 办公家具展 contains 家具.
  EXPECT_EQ(load_industry_shows("数控机床")["types"][0], "A");
  EXPECT_EQ(load_industry_shows("办公家具展")["types"][0], "B");
  EXPECT_TRUE(load_industry_shows("宠物").empty());
  EXPECT_TRUE(load_industry_shows("").empty());
  CONFIG.set("current_industry", "家具");
  // Without an argument the `current_industry` setting is used, and it goes through the aliases as
  // well.
  EXPECT_EQ(load_industry_shows()["types"][0], "B");
  write_json("config/industry_exhibitions.json", ojson::parse(R"J({"industries": {"x": 5}})J"));
  test::LogCapture log;
  // The rewritten file is read at this call, so the shows are not cached as the families are. A
  // node that is not an object gives an empty result and a log line.
  EXPECT_TRUE(load_industry_shows("没有").empty());
  EXPECT_TRUE(log.contains("[行业展会库读取失败] "));
}

TEST_F(Dictionaries, EditionDictionariesAtStart) {
  write_json("config/qingke_dicts/food_expo.json", {{"categories", {{"食材与调味料", {"酱油"}}}}});
  write_twin("config/lantour_dicts/a.json", {{"industries", {{"X", ojson::object()}}}});
  CONFIG.set("view_mode", "project");
  // The project edition picks its show dictionary by the focus industry: 食品 leads to
  // food_expo.json.
  CONFIG.set("focus_industries", {"食品"});
  load_edition_dictionaries();
  EXPECT_TRUE((*INDUSTRY_DICT())["categories"].contains("食材与调味料"));
  EXPECT_TRUE(MATRIX_DICT()->empty());
  CONFIG.set("view_mode", "industry");
  // The second load replaces both dictionaries, so nothing of the project edition's categories
  // stays behind after the switch.
  load_edition_dictionaries();
  EXPECT_TRUE((*INDUSTRY_DICT())["categories"].empty());
  EXPECT_TRUE((*MATRIX_DICT())["industries"].contains("X"));
}

}  // namespace
}  // namespace vm
