// The industry a card from a pasted company page is stored under, by edition.
#include <gtest/gtest.h>

#include "core/config_store.h"
#include "imports/paste_industry.h"
#include "support/work_folder.h"

namespace vm {
namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

class PasteIndustry : public test::WorkFolderTest {};

TEST_F(PasteIndustry, ResolutionByEdition) {
  const ojson MISSING = "<missing>";
  struct Case {
    ojson view_mode;
    const char* ai;
    const char* current;
    const char* pl;
    const char* industry;
    bool conflict;
  } cases[] = {
      // Industry edition with a classified product line keeps the current industry.
      {"industry", "食品制造业", "工业/机床展", "数控机床", "工业/机床展", false},
      {" Industry ", "食品制造业", "激光设备", "数控机床", "激光设备", false},
      // ... but not with an unclassified one: the text test runs.
      {"industry", "食品制造业", "激光设备", " 其他 ", "激光设备", true},
      {" Industry ", "食品制造业", "激光设备", " 未分类", "激光设备", true},
      {"industry", "激光设备（光纤）", "激光设备", "", "激光设备", false},
      // Nothing to compare, in every edition.
      {"project", "未知", "工业/机床展", "", "工业/机床展", false},
      {"industry", "其他", "激光设备", "", "激光设备", false},
      {"custom", "", "激光设备", "", "激光设备", false},
      // Project edition: the gene test.
      {"project", "通用设备制造业", "工业/机床展", "", "工业/机床展", false},
      {"project", "食品制造业", "工业/机床展", "", "食品制造业", true},
      {MISSING, "食品制造业", "工业/机床展", "", "食品制造业", true},
      {"project", "新能源车制造", "汽车零部件展", "", "汽车零部件展", false},
      {"project", "食品制造业", "汽车零部件展", "", "食品制造业", true},
      {"project", "五金制品业", "照明展", "", "五金制品业", true},
      {"project", "工业照明", "照明展", "", "照明展", false},
      // The first matching family decides: "居博会" holds "家居" and is tried before food.
      {"project", "食品", "居博会食品馆", "", "食品", true},
      // "project" with blanks is no project edition: the text test.
      {" project", "食品制造业", "工业/机床展", "", "工业/机床展", true},
      {"", "食品制造业", "工业/机床展", "", "工业/机床展", true},
      // Custom edition: the text test with brackets removed.
      {"custom", "激光设备（光纤）", "激光设备", "", "激光设备", false},
      {"custom", "（智能制造）", "激光设备", "", "激光设备", false},
      {"custom", "激光(切割)设备", "激光设备", "", "激光设备", false},
      {"custom", "纺织业", "激光设备", "", "激光设备", true},
  };
  for (const Case& c : cases) {
    if (c.view_mode == MISSING) CONFIG.erase("view_mode");
    else CONFIG.set("view_mode", c.view_mode);
    const auto got = _resolve_tungee_industry(S(c.ai), S(c.current), S(c.pl));
    EXPECT_EQ(got.first, S(c.industry)) << c.view_mode.dump() << " " << c.ai << " " << c.current;
    EXPECT_EQ(got.second, c.conflict) << c.view_mode.dump() << " " << c.ai << " " << c.current;
  }
}

}  // namespace
}  // namespace vm
