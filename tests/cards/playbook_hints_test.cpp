/*
 * Checks the functions that turn a playbook table and a price table into prompt text. Inputs come
 * by two routes: the tables are passed in as parsed JSON, while industry, view mode, exhibition
 * and seller level are read from the global CONFIG, so each test must set CONFIG before it calls.
 * The key, level and price functions are checked on their own first, then the hint that combines
 * their results. The key and level functions throw on a table of the wrong shape, whereas the
 * price line and the hint log the failure and return empty text.
 */
#include <gtest/gtest.h>

#include "cards/playbook_hints.h"
#include "qstring_print.h"
#include "support/log_capture.h"
#include "support/work_folder.h"

using namespace vm;
using vm::test::LogCapture;
using vm::test::WorkFolderTest;

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }
ojson j(const char* s) { return ojson::parse(s); }

// Both playbooks can match the industry 机床, so their order in the table decides. The second one
// has no name, report or gates, and the senior level has no name or rules.
const char* TABLE = R"({
  "playbooks": {
    "pro": {"name": "专业展", "industries": ["汽车零部件（整车配套）", "数控机床"],
            "report": {"modules": 8, "max_chars": 2000, "must_include": ["企业底牌", "微信推送文案"],
                       "extra_block": "突出买家数据"},
            "selling": {"core": "精准买家", "rhythm": "先数据后邀约", "price_talk": "按城市报价"},
            "gates": ["先确认决策人", "再确认预算", "最后确认档期"]},
    "wide": {"industries": ["（任意）", "机床"], "selling": {}}
  },
  "seller_levels": {"junior": {"name": "新手", "style": "稳", "rules": ["不报底价", "不承诺展位"]},
                    "senior": {"style": "快"}},
  "defaults": {"seller_level": "senior"}
})";

// A zero price counts as not given: 上海 has nothing to quote at all, while 青岛 falls back from its
// zero raw-space price to the indoor price of 1100.
const char* PRICES = R"({"organizers": {
  "qingke": {"cities": {"上海": {"raw_space_cny_per_m2": 0},
                        "青岛": {"raw_space_cny_per_m2": 0, "raw_space_cny_per_m2_indoor": 1100, "booth_cny": 12800},
                        "成都": {"booth_single_cny": 9800}}},
  "lantour": {"tiers_cny": {"标准": 40000, "豪华": 52000.5}}}})";

// Writes all three settings on every call, so a value left by an earlier case cannot leak into the
// next one.
void settings(const char* industry, const char* view_mode = "", const char* exhibition = "") {
  CONFIG.set("current_industry", industry);
  CONFIG.set("view_mode", view_mode);
  CONFIG.set("current_exhibition", exhibition);
}

}  // namespace

TEST_F(WorkFolderTest, PlaybookKeyByIndustryOrMode) {
  struct Case {
    const char* industry;
    const char* view_mode;
    const char* key;
  };
  // The first two industries also fit the second playbook, yet the first in table order wins. With
  // an empty industry even the match-anything entry is passed over and the view mode, trimmed and
  // lowercased, picks the key, which need not exist in the table.
  const Case cases[] = {
      {"汽车零部件", "", "pro"},        // the part before "（" lies within the industry
      {"机床", "", "pro"},              // the industry lies within an entry
      {"五金工具", "", "wide"},         // an entry opening with "（" matches any industry
      {"", " Industry ", "comprehensive"},
      {"", "project", "professional"},
      {"", "custom", ""},
  };
  for (const Case& c : cases) {
    settings(c.industry, c.view_mode);
    EXPECT_EQ(_playbook_key_in(j(TABLE)), u(c.key)) << c.industry << "/" << c.view_mode;
  }
  // A malformed playbook drops out of the match silently; a table of the wrong shape throws.
  settings("机床");
  // The playbook "odd" does contain 机床, but the null and the number beside it disqualify the whole
  // entry, so the search goes on to "ok".
  EXPECT_EQ(_playbook_key_in(j(R"({"playbooks": {"bad": [1], "odd": {"industries": [null, 5, "机床"]},
                                                  "ok": {"industries": ["机床"]}}})")),
            u("ok"));
  EXPECT_THROW(_playbook_key_in(j("[]")), std::exception);
  EXPECT_THROW(_playbook_key_in(j(R"({"playbooks": ["机床"]})")), std::exception);
}

TEST_F(WorkFolderTest, SellerLevel) {
  struct Case {
    const char* table;
    const char* setting;
    const char* level;
  };
  // A setting counts only if the table holds that level. The unknown "expert" therefore gives
  // junior and not the table's default of senior, and junior is returned even where the table has
  // no such level.
  const Case cases[] = {
      {TABLE, "", "senior"},
      {TABLE, "junior", "junior"},
      {TABLE, "expert", "junior"},
      {R"({"seller_levels": {"a": {}}})", "", "junior"},
      {R"({"defaults": null, "seller_levels": {"junior": {}}})", "", "junior"},
      {"{}", "senior", "junior"},
  };
  for (const Case& c : cases) {
    CONFIG.set("seller_level", c.setting);
    EXPECT_EQ(_seller_level_in(j(c.table)), u(c.level)) << c.table << " / " << c.setting;
  }
  CONFIG.set("seller_level", "");
  // A null under "defaults" is tolerated in the cases above, but a list there is an error.
  EXPECT_THROW(_seller_level_in(j(R"({"defaults": ["x"]})")), std::exception);
  EXPECT_THROW(_seller_level_in(j(R"({"seller_levels": ["junior"]})")), std::exception);
}

TEST_F(WorkFolderTest, BoothPriceLine) {
  struct Case {
    const char* exhibition;
    const char* industry;
    const char* prices;
    const char* line;
    bool logs;
  };
  // City prices come before the overseas tiers. For 上海青岛联展 the city 上海 is passed over because its
  // only price is zero, and 青岛 is quoted. Exhibition and industry are searched as one joined text,
  // so 机床展青 followed by 岛 also finds 青岛. An empty city object gives silence, a null one gives a
  // log line.
  const Case cases[] = {
      {"上海机床展", "", PRICES, "当前为海外自办展，9 平两档：标准 40000 元 / 豪华 52000.5 元（未导入该场价格表时只准说档位）", false},
      {"上海青岛联展", "", PRICES, "当前城市报价（官方价）：光地 1100 元/㎡｜9㎡标摊 12800 元", false},
      {"2027机床展", "成都", PRICES, "当前城市报价（官方价）：9㎡标摊 9800 元", false},
      {"机床展青", "岛", PRICES, "当前城市报价（官方价）：光地 1100 元/㎡｜9㎡标摊 12800 元", false},
      {"", "", R"({"organizers": {"lantour": {"tiers_cny": {"标准": 40000}}}})",
       "当前为海外自办展，9 平两档：标准 40000 元（未导入该场价格表时只准说档位）", false},
      {"上海", "", R"({"organizers": {"qingke": {"cities": {"上海": {}}}}})", "", false},
      {"", "", "{}", "", false},
      {"上海", "", R"({"organizers": {"qingke": {"cities": {"上海": null}}}})", "", true},
      {"", "", R"({"organizers": {"lantour": ["x"]}})", "", true},
      {"", "", "[1]", "", true},
  };
  for (const Case& c : cases) {
    settings(c.industry, "", c.exhibition);
    // A new capture for each case keeps one case's log lines from satisfying the next.
    LogCapture log;
    EXPECT_EQ(_price_line_in(j(c.prices)), u(c.line)) << c.exhibition << " / " << c.prices;
    EXPECT_EQ(log.contains(u("[报价口径生成失败] ")), c.logs) << c.prices;
  }
}

TEST_F(WorkFolderTest, PlaybookHint) {
  // Has no line end, because the city quote, when there is one, follows on the same line after a
  // space.
  const QString price_5 = u("5. 报价口径：按城市报价；未导入价格表时只准说档位（如“约 4 万/9 平”），不许报精确数字。");
  const QString gates = u("6. 闸门：先确认决策人\n6. 闸门：再确认预算\n6. 闸门：最后确认档期\n");
  const QString level = u("【销售档位：新手（稳）】\n· 不报底价\n· 不承诺展位\n");
  CONFIG.set("seller_level", "junior");
  settings("数控机床", "", "青岛展");
  EXPECT_EQ(_playbook_hint_in(QString(), j(TABLE), j(PRICES)),
            u("【玩法包：专业展】\n"
              "1. 本次是**首次建档**：只写 8 个模块，总字数不超过 2000 字；其中「微信文案 / 电话脚本 / 密令 / 预判剧本 / 视觉战术」是话术五块，必须同属一个局面，禁止混用。\n"
              "2. 必须包含这些模块：企业底牌、微信推送文案。\n"
              "3. 额外要求：突出买家数据。\n"
              "4. 卖点口径：精准买家；节奏：先数据后邀约。\n") +
                price_5 + u(" 当前城市报价（官方价）：光地 1100 元/㎡｜9㎡标摊 12800 元\n") + gates + level);
  // Archive modes, any letter case: line 0 instead of 1 and 2; the extra block stays.
  EXPECT_EQ(_playbook_hint_in(u("ScreenShot"), j(TABLE), j("{}")),
            u("【玩法包：专业展】\n0. 报告模块与末尾 JSON 一律以系统提示词为准，本节不得改动格式。\n"
              "3. 额外要求：突出买家数据。\n4. 卖点口径：精准买家；节奏：先数据后邀约。\n") +
                price_5 + u("\n") + gates + level);
  // Defaults of a bare playbook; a level missing from the table writes no level block.
  settings("五金");
  CONFIG.set("seller_level", "");
  EXPECT_EQ(_playbook_hint_in(u("default"), j(R"({"playbooks": {"wide": {"industries": ["五金"]}}})"), j("{}")),
            u("【玩法包：wide】\n"
              "1. 本次是**首次建档**：只写 10 个模块，总字数不超过 2600 字；其中「微信文案 / 电话脚本 / 密令 / 预判剧本 / 视觉战术」是话术五块，必须同属一个局面，禁止混用。\n"
              "4. 卖点口径：；节奏：。\n"
              "5. 报价口径：；未导入价格表时只准说档位（如“约 4 万/9 平”），不许报精确数字。\n"));
  // A null member prints as the empty text.
  EXPECT_TRUE(_playbook_hint_in(u("tungee"), j(R"({"playbooks": {"w": {"name": null, "industries": ["五金"],
                                                   "selling": {"core": null}}}})"), j("{}"))
                  .startsWith(u("【玩法包：】\n0. 报告模块与末尾 JSON 一律以系统提示词为准，本节不得改动格式。\n4. 卖点口径：；")));
}

TEST_F(WorkFolderTest, PlaybookHintFailuresGiveNothing) {
  settings("五金");
  struct Case {
    const char* table;
    bool logs;
  };
  // Finding no playbook is a normal outcome and stays silent. Once one is matched, a malformed
  // part discards the whole hint and is logged, even when the fault lies in the seller levels.
  const Case cases[] = {
      {"{}", false},
      {R"({"playbooks": {"w": {"industries": ["机床"]}}})", false},  // no match, no mode
      {R"({"playbooks": {"w": {"industries": ["五金"], "selling": null}}})", true},
      {R"({"playbooks": {"w": {"industries": ["五金"], "report": ["x"]}}})", true},
      {R"({"playbooks": {"w": {"industries": ["五金"], "report": {"must_include": [1]}}}})", true},
      {R"({"playbooks": {"w": {"industries": ["五金"]}}, "seller_levels": ["junior"]})", true},
      {R"({"playbooks": ["五金"]})", true},
      {"[1]", true},
  };
  for (const Case& c : cases) {
    LogCapture log;
    EXPECT_EQ(_playbook_hint_in(QString(), j(c.table), j("{}")), QString()) << c.table;
    EXPECT_EQ(log.contains(u("[玩法包提示构建失败] ")), c.logs) << c.table;
  }
  // A broken price table never breaks the hint.
  const QString hint = _playbook_hint_in(QString(), j(R"({"playbooks": {"w": {"industries": ["五金"]}}})"), j("[1]"));
  EXPECT_TRUE(hint.endsWith(u("不许报精确数字。\n")));
}
