/*
 * Verifies the score that says how well a news item suits a customer, together with the reason
 * text and the customer stage returned beside it. Points for product, downstream industry, place,
 * recency, signal and stage are added, and caps then limit some sums. Each table row changes
 * copies of one worked pair and compares all three results, so a changed weight shows up in many
 * rows at once. Later tests cover the defaults taken from clock and settings, and the product and
 * demand tables.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "core/config_store.h"
#include "core/text.h"
#include "exhibitions/exh_clock.h"
#include "intel/intel_fit.h"
#include "support/work_folder.h"

namespace vm::test {
namespace {

const QDate kToday(2026, 5, 20);

QString day(int offset) { return kToday.addDays(offset).toString(QStringLiteral("yyyy-MM-dd")); }
QString u(const char* s) { return QString::fromUtf8(s); }

// The worked pair: a following customer selling laser cutters into sheet metal in
// Vietnam, and a Vietnamese sheet-metal plant that expands and buys laser cutters.
FitCustomerView worked_customer() {
  FitCustomerView c;
  c.status = u("跟进中");
  c.product_subline = u("激光切割机");
  c.downstream = u("钣金");
  c.target_country = u("越南");
  return c;
}

FitIntelView worked_intel() {
  FitIntelView i;
  i.signal_type = u("buyer");
  i.content = u("越南某钣金厂扩产，采购激光切割机");
  i.product_line = u("激光");
  i.downstream = u("钣金");
  i.country = u("越南");
  i.action = u("扩产");
  // Two days old earns 10 points; the rows of the table get 7 within 10 days, 3 within 20 and 0
  // after that.
  i.pub_date = day(-2);
  return i;
}

// change edits the worked pair before scoring. A row that leaves out the last two fields runs in
// project mode with no exhibition country.
struct FitCase {
  const char* name;
  std::function<void(FitCustomerView&, FitIntelView&)> change;
  int score;
  const char* reason;
  const char* stage;
  const char* mode = "project";
  const char* ex_country = "";
};

// Removes the worked values so that a row shows the bare minimum: 6 for a market item plus 6, 8 or
// 2 for an ice, following or dormant customer gives 12, 14 or 8.
void empty_pair(FitCustomerView& c, FitIntelView& i) {
  c = FitCustomerView{};
  i = FitIntelView{};
}

TEST(IntelFit, ScoresReasonsAndStagesOfTheRules) {
  // The worked 88 is 14 for the same product family, 20 downstream, 20 country, 10 recency and 24
  // for a buyer item to a following customer; an ice customer gets 30 for the same item, hence 94.
  // The refused signals give 0 whatever else matches, even with surrounding whitespace.
  const FitCase cases[] = {
      {"worked pair", [](auto&, auto&) {}, 88,
       "产品同族（激光）｜下游对口（钣金）｜地域对口（越南）｜近3天｜买家动作·扩产｜跟进期", "following"},
      {"largest sum, buyer for an ice customer", [](auto& c, auto&) { c.status = u("待破冰"); }, 94,
       "产品同族（激光）｜下游对口（钣金）｜地域对口（越南）｜近3天｜买家动作·扩产｜冷客首触", "ice"},
      {"press release refused whatever it holds", [](auto& c, auto& i) { c.status = u(" 合作客户 "); i.signal_type = u("pr"); },
       0, "招展广告/通稿/黄页，直接拒", "partner"},
      {"fair advert refused, trimmed", [](auto&, auto& i) { i.signal_type = u(" expo_ad\n"); }, 0,
       "招展广告/通稿/黄页，直接拒", "following"},
      {"directory entry refused", [](auto& c, auto& i) { c.status = u("休眠"); i.signal_type = u("yellow_page"); }, 0,
       "招展广告/通稿/黄页，直接拒", "dormant"},
      {"empty views", empty_pair, 12, "市场趋势｜冷客首触", "ice"},
      {"empty signal is market", [](auto& c, auto& i) { empty_pair(c, i); c.status = u("跟进中"); }, 14,
       "市场趋势｜跟进期", "following"},
      {"unknown signal gets 4 + 8",
       [](auto& c, auto& i) { empty_pair(c, i); c.status = u("跟进中"); i.signal_type = u("tender"); }, 12,
       "市场趋势｜跟进期", "following"},
      {"smallest scored pair", [](auto& c, auto& i) { empty_pair(c, i); c.status = u("已关闭"); }, 8, "市场趋势｜休眠",
       "dormant"},
      {"unknown status word is ice", [](auto& c, auto& i) { empty_pair(c, i); c.status = u("谈判中"); }, 12,
       "市场趋势｜冷客首触", "ice"},
      {"exact term earns no downstream points",
       [](auto& c, auto& i) {
         // An exact term is worth 20, and a buyer item for an ice customer 30, which makes 50. The
         // unknown date adds nothing, as intel_date is empty too.
         c = FitCustomerView{};
         c.product_subline = u("协作机器人");
         i = FitIntelView{};
         i.signal_type = u("buyer");
         i.content = u("某工厂引进协作机器人");
         i.pub_date = u("未知");
       },
       50, "产品对口（协作机器人）｜买家动作｜冷客首触", "ice"},
      {"two exact terms: longest, then code-point order",
       [](auto& c, auto& i) {
         // Four terms match but two are named: the five-character 协作机器人, then 全屋定制, whose first
         // character has the lowest code point among the four-character ones. The match gives 20
         // and a market item for an ice customer 12, together 32.
         c = FitCustomerView{};
         c.product_subline = u("硬质合金 加工中心 全屋定制 协作机器人");
         i = FitIntelView{};
         i.content = u("协作机器人、硬质合金、加工中心、全屋定制");
       },
       32, "产品对口（协作机器人、全屋定制）｜市场趋势｜冷客首触", "ice"},
      {"same-family label from shared terms when no family is shared",
       [](auto& c, auto& i) {
         // Terms shared through the customer's downstream field count as the same family, so 14 +
         // 12 = 26.
         c = FitCustomerView{};
         c.downstream = u("焊接 机床");
         i = FitIntelView{};
         i.content = u("机床与焊接");
       },
       26, "产品同族（机床、焊接）｜市场趋势｜冷客首触", "ice"},
      {"customer families from the product line, terms never",
       [](auto& c, auto& i) {
         // With only product_line left, the label names the family 机床 and not the word 加工中心: 14 +
         // 20 + 10 + 24 = 68.
         c.product_subline.clear();
         c.downstream.clear();
         c.product_line = u("加工中心");
         i.content = u("越南工厂采购加工中心");
         i.product_line.clear();
         i.downstream.clear();
         i.action = u("采购");
       },
       68, "产品同族（机床）｜地域对口（越南）｜近3天｜买家动作·采购｜跟进期", "following"},
      {"supply chain of a demand scenario",
       [](auto& c, auto& i) {
         // 挖掘机 points to the demand scenario 工程机械, worth 8 when it needs the customer's products.
         // Being stored today adds 6 in place of the unknown publication date, and 8 + 6 + 30 =
         // 44.
         c = FitCustomerView{};
         c.product_subline = u("数控车床");
         i = FitIntelView{};
         i.signal_type = u("buyer");
         i.content = u("某挖掘机厂扩建");
         i.pub_date = u("未知");
         i.intel_date = day(0);
       },
       44, "产业链相邻（工程机械需求）｜买家动作｜冷客首触", "ice"},
      {"supply chain: the first scenario named wins",
       [](auto& c, auto& i) {
         c = FitCustomerView{};
         c.product_subline = u("数控车床");
         i = FitIntelView{};
         i.content = u("某食品厂与挖掘机厂合作");
       },
       20, "产业链相邻（食品需求）｜市场趋势｜冷客首触", "ice"},
      {"supply chain: named second, the other way round",
       [](auto& c, auto& i) {
         c = FitCustomerView{};
         c.product_subline = u("数控车床");
         i = FitIntelView{};
         i.content = u("某挖掘机厂与食品厂合作");
       },
       20, "产业链相邻（工程机械需求）｜市场趋势｜冷客首触", "ice"},
      {"supply chain through the item's product line",
       [](auto& c, auto& i) {
         // 化工 alone does not lead to laser marking, as the next row shows with 12. Here the item's
         // product line 新能源 supplies the scenario and its 8 points.
         c = FitCustomerView{};
         c.product_subline = u("激光打标");
         i = FitIntelView{};
         i.content = u("某化工厂扩建");
         i.product_line = u("新能源");
       },
       20, "产业链相邻（新能源需求）｜市场趋势｜冷客首触", "ice"},
      {"a scenario that does not buy the customer's products",
       [](auto& c, auto& i) {
         c = FitCustomerView{};
         c.product_subline = u("激光打标");
         i = FitIntelView{};
         i.content = u("某化工厂扩建");
       },
       12, "市场趋势｜冷客首触", "ice"},
      {"only a downstream match is not capped",
       [](auto& c, auto& i) {
         // 汽配 is matched through its bucket, so the reason says 汽车零部件. The sum 20 + 10 + 30 = 60
         // may pass 55 because there is a downstream match.
         c = FitCustomerView{};
         c.downstream = u("汽配");
         i = FitIntelView{};
         i.signal_type = u("buyer");
         i.content = u("某汽配厂扩张");
         i.pub_date = day(0);
       },
       60, "下游对口（汽车零部件）｜近3天｜买家动作｜冷客首触", "ice"},
      {"no product and no downstream: capped to the pool edge",
       [](auto& c, auto& i) {
         // The same 60 comes from place, recency and signal, but without a product or downstream
         // match it is cut to 55.
         c = FitCustomerView{};
         c.target_country = u("越南");
         i = FitIntelView{};
         i.signal_type = u("buyer");
         i.content = u("越南某厂新闻");
         i.country = u("越南");
         i.pub_date = day(0);
       },
       55, "地域对口（越南）｜近3天｜买家动作｜冷客首触", "ice"},
      // Recency.
      {"published tomorrow", [](auto&, auto& i) { i.pub_date = day(1); }, 88,
       "产品同族（激光）｜下游对口（钣金）｜地域对口（越南）｜近3天｜买家动作·扩产｜跟进期", "following"},
      {"published 4 days ago", [](auto&, auto& i) { i.pub_date = day(-4); }, 85,
       "产品同族（激光）｜下游对口（钣金）｜地域对口（越南）｜10天内｜买家动作·扩产｜跟进期", "following"},
      {"published 11 days ago, with a time", [](auto&, auto& i) { i.pub_date = day(-11) + u(" 08:00:00"); }, 81,
       "产品同族（激光）｜下游对口（钣金）｜地域对口（越南）｜20天内｜买家动作·扩产｜跟进期", "following"},
      {"published 21 days ago", [](auto&, auto& i) { i.pub_date = day(-21); }, 78,
       "产品同族（激光）｜下游对口（钣金）｜地域对口（越南）｜买家动作·扩产｜跟进期", "following"},
      {"unknown date, stored today", [](auto&, auto& i) { i.pub_date = u("未知"); i.intel_date = day(0); }, 84,
       "产品同族（激光）｜下游对口（钣金）｜地域对口（越南）｜买家动作·扩产｜跟进期", "following"},
      {"unknown date, stored 4 days ago", [](auto&, auto& i) { i.pub_date = u("未知"); i.intel_date = day(-4); }, 78,
       "产品同族（激光）｜下游对口（钣金）｜地域对口（越南）｜买家动作·扩产｜跟进期", "following"},
      {"malformed date, stored tomorrow", [](auto&, auto& i) { i.pub_date = u("2026-13-45"); i.intel_date = day(1); },
       78, "产品同族（激光）｜下游对口（钣金）｜地域对口（越南）｜买家动作·扩产｜跟进期", "following"},
      // Postponement.
      {"postponed buyer item capped, no action label", [](auto&, auto& i) { i.action = u("暂缓"); }, 55,
       "产品同族（激光）｜下游对口（钣金）｜地域对口（越南）｜近3天｜买家动作｜跟进期", "following"},
      {"postponed policy item not capped",
       [](auto&, auto& i) {
         // The cap of 55 hits the postponed buyer item above, not a policy one: 64 for the matches
         // plus 26 for policy gives 90, and the reason leaves out 暂缓.
         i.action = u("暂缓");
         i.signal_type = u("policy");
       },
       90, "产品同族（激光）｜下游对口（钣金）｜地域对口（越南）｜近3天｜政策变化｜跟进期", "following"},
      {"action is not trimmed", [](auto&, auto& i) { i.action = u("扩产 "); }, 88,
       "产品同族（激光）｜下游对口（钣金）｜地域对口（越南）｜近3天｜买家动作｜跟进期", "following"},
      // Edition caps.
      {"domestic item, project mode", [](auto&, auto& i) { i.country = u("中国"); }, 68,
       "产品同族（激光）｜下游对口（钣金）｜近3天｜买家动作·扩产｜跟进期", "following"},
      {"domestic item, industry mode", [](auto&, auto& i) { i.country = u("中国"); }, 55,
       "产品同族（激光）｜下游对口（钣金）｜近3天｜买家动作·扩产｜跟进期", "following", "industry"},
      {"foreign country outside the customer's, project mode",
       [](auto& c, auto& i) {
         c.target_country = u("越南、泰国");
         i.country = u("德国");
         i.signal_type = u("onsite");
       },
       74, "产品同族（激光）｜下游对口（钣金）｜近3天｜展会现场·扩产｜跟进期", "following"},
      {"foreign country outside the customer's, industry mode",
       [](auto& c, auto& i) {
         // The same pair sums to 74 in project mode; industry mode limits a foreign country the
         // customer does not target to 69, and a domestic item to 55. An empty country is not
         // capped.
         c.target_country = u("越南、泰国");
         i.country = u("德国");
         i.signal_type = u("onsite");
       },
       69, "产品同族（激光）｜下游对口（钣金）｜近3天｜展会现场·扩产｜跟进期", "following", "industry"},
      {"empty country, industry mode", [](auto&, auto& i) { i.country.clear(); }, 68,
       "产品同族（激光）｜下游对口（钣金）｜近3天｜买家动作·扩产｜跟进期", "following", "industry"},
      // Geography.
      {"same region by the country",
       [](auto& c, auto& i) {
         // The text names no country here, so the region comes from the country field. Sharing 欧洲
         // earns 10 where the same country earns 20.
         c.target_country = u("法国");
         i.country = u("德国");
         i.content = u("某钣金厂扩产，采购激光切割机");
       },
       78, "产品同族（激光）｜下游对口（钣金）｜同区域（欧洲）｜近3天｜买家动作·扩产｜跟进期", "following"},
      {"a region word in the text wins over the country",
       [](auto& c, auto& i) {
         // 中东 in the text replaces 欧洲 as the item's region, and the customer's 法国 no longer fits:
         // 78 falls to 68.
         c.target_country = u("法国");
         i.country = u("德国");
         i.content = u("中东某钣金厂扩产，采购激光切割机");
       },
       68, "产品同族（激光）｜下游对口（钣金）｜近3天｜买家动作·扩产｜跟进期", "following"},
      {"no country, region word in the text",
       [](auto&, auto& i) {
         i.country.clear();
         i.content = u("东南亚某钣金厂扩产，采购激光切割机");
       },
       78, "产品同族（激光）｜下游对口（钣金）｜同区域（东南亚）｜近3天｜买家动作·扩产｜跟进期", "following"},
      {"domestic item earns no region points",
       [](auto&, auto& i) {
         // The country 中国 blocks the region word, which earned 10 in the row above with an empty
         // country.
         i.country = u("中国");
         i.content = u("东南亚某钣金厂扩产，采购激光切割机");
       },
       68, "产品同族（激光）｜下游对口（钣金）｜近3天｜买家动作·扩产｜跟进期", "following"},
      {"domestic item for a show in China", [](auto&, auto& i) { i.country = u("中国"); }, 88,
       "产品同族（激光）｜下游对口（钣金）｜地域对口（中国）｜近3天｜买家动作·扩产｜跟进期", "following", "project",
       "中国"},
      {"no region on either side",
       [](auto& c, auto& i) {
         // Neither 土耳其 nor 中国 belongs to a region in the table, and two empty regions must not
         // count as equal.
         c.target_country.clear();
         i.country = u("土耳其");
         i.content = u("某钣金厂扩产，采购激光切割机");
       },
       68, "产品同族（激光）｜下游对口（钣金）｜近3天｜买家动作·扩产｜跟进期", "following", "project", "中国"},
      // Huge texts: the advice sections never count as evidence.
      {"100,000 characters with emoji",
       [](auto&, auto& i) {
         // The words after the 🎯 heading would change product, region and downstream if read; the
         // result must equal the worked pair's.
         i.content += u("😀x").repeated(50000);
         i.detail_content = u("🎯【适配画像与分发策略】协作机器人 中东 汽配") + u("🛡").repeated(50000);
       },
       88, "产品同族（激光）｜下游对口（钣金）｜地域对口（越南）｜近3天｜买家动作·扩产｜跟进期", "following"},
  };
  for (const auto& k : cases) {
    FitCustomerView c = worked_customer();
    FitIntelView i = worked_intel();
    k.change(c, i);
    const IntelFit fit = _score_intel_fit(c, i, kToday, u(k.ex_country), u(k.mode));
    EXPECT_EQ(fit.score, k.score) << k.name;
    EXPECT_EQ(fit.reason, u(k.reason)) << k.name << ": " << fit.reason.toStdString();
    EXPECT_EQ(fit.stage, u(k.stage)) << k.name;
  }
}

class IntelFitDefaults : public WorkFolderTest {
 protected:
  ~IntelFitDefaults() override { set_exh_today(std::nullopt); }
};

TEST_F(IntelFitDefaults, TodayAndModeComeFromClockAndSettings) {
  set_exh_today(kToday.addDays(30));
  FitIntelView i = worked_intel();
  i.pub_date = kToday.addDays(30 - 5).toString(QStringLiteral("yyyy-MM-dd"));
  // 中国 takes away the 20 for place, so 14 + 20 + 7 + 24 = 65 remains, which industry mode then
  // cuts to 55.
  i.country = u("中国");
  // Five days before the pinned today: 7 points; no setting: project mode, no cap.
  EXPECT_EQ(_score_intel_fit(worked_customer(), i).score, 65);
  CONFIG.set("view_mode", "industry");
  EXPECT_EQ(_score_intel_fit(worked_customer(), i).score, 55);
  // An explicit mode argument wins over the stored setting, while the date still comes from the
  // pinned clock.
  EXPECT_EQ(_score_intel_fit(worked_customer(), i, std::nullopt, QString(), u("project")).score, 65);
}

TEST(IntelFitTables, ProductTermsAreEveryFamilyWordOnce) {
  std::map<qsizetype, int> by_length;
  for (const QString& t : _P1_ALL_PRODUCT_TERMS()) ++by_length[cp_len(t)];
  EXPECT_EQ(_P1_ALL_PRODUCT_TERMS().size(), 91);
  // 65 + 20 + 5 + 1 = 91, so the lengths account for every term; they are counted in code points.
  EXPECT_EQ(by_length, (std::map<qsizetype, int>{{2, 65}, {3, 20}, {4, 5}, {5, 1}}));
  // A demand row naming an unknown family could not match a customer's products, so each name is
  // looked up.
  for (const auto& row : _P1_DEMAND_CHAIN()) {
    for (const QString& fam : row.words) {
      EXPECT_TRUE(std::any_of(_P1_PRODUCT_FAMILIES().begin(), _P1_PRODUCT_FAMILIES().end(),
                              [&fam](const WordRow& r) { return r.key == fam; }))
          << fam.toStdString();
    }
  }
}

}  // namespace
}  // namespace vm::test
