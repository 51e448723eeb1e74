// The short names of materials and the industry a material is filed under.
#include <gtest/gtest.h>

#include "ammo/ammo_industry.h"
#include "ammo/ammo_labels.h"
#include "core/config_store.h"
#include "support/work_folder.h"

namespace vm {
namespace {

class AmmoLabels : public test::WorkFolderTest {};

TEST_F(AmmoLabels, LabelTable) {
  // The schedule gives a show its month: the case with exhibition 2026年越南站 and title 资料 comes out
  // as 2026年11月, although no month stands in its own texts. The setting has to be in place before
  // the loop runs.
  CONFIG.set("exhibition_schedules", {{"2026年越南站", "2026.11.18-11.20"}});
  struct Case {
    QString industry, title, exhibition, blob, label;
  } cases[] = {
      {"机械设备（含配件）", "2026年3月越南展商名录", "未归类", "", "【机械设备】2026年3月 越南 展商名录"},
      {"", "", "", "", "【未分类】素材"},
      {"五金", "参展报价", "未归类", "展期11月18日-20日，2026届，地点越南", "【五金】2026年11月 越南 价格表"},
      {"五金", "参展报价", "未归类", "越南、泰国两站同期", "【五金】价格表"},
      // Title and blob are never combined: a year in one and a month in the other give none.
      {"五金", "2026展商名录", "", "3月15日开展", "【五金】展商名录"},
      {"五金", "2026年13月 报价 2026.05", "", "", "【五金】2026年5月 价格表"},
      {"五金", "报价 2026.05 又 2025年12月", "", "", "【五金】2025年12月 价格表"},
      {"五金", "2026-03-15 资料", "", "", "【五金】2026年3月 素材"},
      {"五金", "2026.11.18-11.20", "", "", "【五金】2026年11月 素材"},
      {"五金", "2026/2027 资料", "", "", "【五金】素材"},
      {"五金", "2025-2026", "", "", "【五金】素材"},
      {"五金", "", "", "11月18日 电话13920251234", "【五金】2025年11月 素材"},
      {"五金", "2026年３月", "", "", "【五金】2026年3月 素材"},
      {"五金", "２０２６年3月", "", "", "【五金】素材"},
      {"五金", "名录", "", "越南 越南 越南 越南 越南", "【五金】越南 展商名录"},
      {"五金", "名录", "", "迪拜 阿联酋", "【五金】展商名录"},
      {"五金", "印度尼西亚 名录", "", "", "【五金】印度 展商名录"},
      {"五金", "迪拜 阿联酋 名录", "", "", "【五金】阿联酋 展商名录"},
      {"五金", "资料", "2026年越南站", "", "【五金】2026年11月 越南 素材"},
      {"五金", "资料", "未归类", "", "【五金】素材"},
      {"五金", "买家名单", "", "", "【五金】名单"},
      {"五金", "展位地图", "", "", "【五金】展位图"},
      {"五金", "招商折页", "", "", "【五金】招商折页"},
      {"五金", "会刊与价格", "", "", "【五金】价格表"},
      {"🚀", "🚀名录", "  ", "", "【🚀】展商名录"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_ammo_label(c.industry, c.title, c.exhibition, c.blob), c.label) << c.title.toStdString();
    // The two functions take title and industry in opposite order. Both are QString, so a swapped
    // call would compile and show up here as a wrong label.
    EXPECT_EQ(_ammo_item_label(c.title, c.industry, c.exhibition, c.blob), c.label);
  }
}

TEST_F(AmmoLabels, PickersReadTheTablesInTheirOrder) {
  // The order of the table decides, not the place in the text: 迪拜 comes first in the sentence, yet
  // 沙特 is picked. In the same way 会刊价格 is a 价格表 although 会刊 stands first.
  EXPECT_EQ(_pick_country("迪拜和沙特"), "沙特");
  EXPECT_EQ(_pick_country("中国"), "");
  EXPECT_EQ(_material_type("会刊价格"), "价格表");
  EXPECT_EQ(_material_type("说明"), "素材");
  EXPECT_EQ(_pick_ym(""), "");
  EXPECT_EQ(_pick_ym("2026年度3月"), "2026年3月");
  EXPECT_EQ(_pick_ym("2026，3月"), "2026年3月");
  EXPECT_EQ(_pick_ym("2026年13月"), "");
}

TEST_F(AmmoLabels, DominantIndustry) {
  // A nullptr makes a block without an industry key, an empty string one whose industry is empty;
  // neither may count as a vote.
  auto blocks = [](std::initializer_list<const char*> inds) {
    ojson out = ojson::array();
    for (const char* i : inds) out.push_back(i ? ojson{{"industry", i}} : ojson{{"content", "x"}});
    return out;
  };
  // 通用 wins only when no other industry is named: three of it lose to one 机械. A tie goes to the
  // industry seen first, names are trimmed before counting, and a number counts as its text.
  const std::pair<ojson, QString> cases[] = {
      {ojson(), ""},
      {ojson::array(), ""},
      {blocks({nullptr, ""}), ""},
      {blocks({"通用", "通用", "通用", "机械"}), "机械"},
      {blocks({"通用", "通用"}), "通用"},
      {blocks({"机械", "五金", "五金", "机械"}), "机械"},
      {blocks({"五金", "机械", "机械", "五金"}), "五金"},
      {blocks({" 机械 ", "机械", "五金"}), "机械"},
      {blocks({"机械", "机械（含配件）", "机械（含配件）"}), "机械（含配件）"},
      {ojson::array({{{"industry", nullptr}}, {{"industry", 7}}, ojson("not a block")}), "7"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(_dominant_industry(in), out) << in.dump();
}

}  // namespace
}  // namespace vm
