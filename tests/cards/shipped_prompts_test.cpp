// The prompt files and tables shipped in resources/config, read the way the program reads them.
#include <gtest/gtest.h>


#include "cards/playbook_hints.h"
#include "cards/report_prompts.h"
#include "core/config_tables.h"
#include "qstring_print.h"
#include "support/work_folder.h"

using namespace vm;

namespace {

// The constructor copies the shipped configuration into the work folder before a test body runs,
// because the tests pass relative config/ paths to the loaders. Without the copy those paths would
// not lead to the files under test.
class ShippedPrompts : public vm::test::WorkFolderTest {
 protected:
  ShippedPrompts() { wf.copy_shipped_config(); }
};

}  // namespace

TEST_F(ShippedPrompts, ReportPromptsAskForTheReportParts) {
  for (const char* mode : {"screenshot", "tungee"}) {
    const QString prompt = load_system_prompt(QString::fromUtf8(mode));
    // Parts are matched literally, emoji and full-width brackets included. The leading line break
    // in the 【依据】 entry means this heading has to begin a line.
    for (const char* part : {"### 📌 企业底牌", "### 📱 微信推送文案", "### 📞 电话实战脚本", "### ⚓ 老舵手密令：",
                             "### 澜帆⛵预判剧本", "### 📸 视觉战术指令", "【主攻点】", "【有据】", "【推演】",
                             "【未获取】", "老舵手提醒：", "\n【依据】", "\"main_product\"", "\"focus\"", "\"note\"",
                             "\"time_window\"", "\"time_logic\"", "\"grade\""})
      EXPECT_TRUE(prompt.contains(QString::fromUtf8(part))) << mode << ": " << part;
  }
  EXPECT_TRUE(load_system_prompt(QStringLiteral("tungee")).contains(QStringLiteral("探迹战术切入")));
  const QString chat = load_system_prompt();
  EXPECT_TRUE(chat.contains(QStringLiteral("## 四、发这句")) && chat.contains(QStringLiteral("\n> 备选：")));
  // The line to send now and the remark stand before the script modules, which come last.
  EXPECT_LT(chat.indexOf(QStringLiteral("发这句")), chat.indexOf(QStringLiteral("### 📱 微信推送文案")));
  EXPECT_LT(chat.indexOf(QStringLiteral("老舵手提醒：")), chat.indexOf(QStringLiteral("### 📱 微信推送文案")));
  // Trimming first lets the prompt file end in blank lines while this sentence still has to be its
  // last text.
  EXPECT_TRUE(chat.trimmed().endsWith(QStringLiteral("一句话：这一轮配哪张图最有说服力。")));
  EXPECT_FALSE(load_system_prompt(QStringLiteral("helm")).isEmpty());
}

TEST_F(ShippedPrompts, EveryShippedIndustryHasItsPlaybook) {
  const ojson playbook = _read_cfg_json(QStringLiteral("config/playbook.json"));
  const ojson prices = _read_cfg_json(QStringLiteral("config/show_prices.json"));
  const std::pair<const char*, const char*> organizers[] = {{"config/company_dicts/qingke/qingke.json", "professional"},
                                                            {"config/company_dicts/lantour/lantour.json", "comprehensive"}};
  // Each pair couples an organizer's dictionary with the playbook key that all its industries must
  // resolve to.
  for (const auto& [dict, key] : organizers) {
    const ojson schedule = _read_cfg_json(QString::fromUtf8(dict));
    for (const auto& [industry, unused] : schedule.at("industries").items()) {
      // The key lookup receives only the playbook and takes the industry from CONFIG, so this has
      // to be set before both calls below.
      CONFIG.set("current_industry", industry);
      EXPECT_EQ(_playbook_key_in(playbook), QString::fromUtf8(key)) << industry;
      const QString hint = _playbook_hint_in(QString(), playbook, prices);
      EXPECT_TRUE(hint.contains(QStringLiteral("【销售档位：新人销售"))) << hint.toStdString();
    }
  }
  // The price line likewise depends on the exhibition set here. For this show the table must yield
  // 1380.
  CONFIG.set("current_exhibition", "2027上海国际机床展");
  EXPECT_TRUE(_price_line_in(prices).startsWith(QStringLiteral("当前城市报价（官方价）：光地 1380 元/㎡")));
}
