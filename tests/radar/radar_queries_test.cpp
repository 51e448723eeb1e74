// The radar query list: the mode of the task, the language line and site-targeted
// queries of the target country, the competitor queries and the industry rule sentence.
#include <gtest/gtest.h>

#include "radar/radar_queries.h"
#include "radar_fixture.h"
#include "support/log_capture.h"

namespace vm {
namespace {

// Builds a made-up vendor answer of n lines that differ only in their number, so a test can tell
// which generated lines survive and in what order: answer_of(2) gives two lines ending in q1 and
// q2, each closed by a newline.
std::string answer_of(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += "目标 机床 采购 q" + std::to_string(i) + "\n";
  return out;
}

class RadarQueries : public test::RadarTest {
 protected:
  void SetUp() override {
    RadarTest::SetUp();
    set("view_mode", "project");
  }
  // Passes the year "1999" with every call. It is wrong on purpose: the last test checks that the
  // prompt takes its date from the run and not from this argument.
  QStringList build(const QString& ex, const QString& region, const QStringList& comps = {}, bool degraded = false,
                    const QString& phase = "pre", int days_left = 30) {
    return _build_radar_queries(ctx, ex, "工业/机床展", "机床", days_left, phase, "1999", region, comps, degraded);
  }
};

TEST_F(RadarQueries, TheModeFollowsTheDegradedFlagThePlaceAndThePhase) {
  vendor_answers(answer_of(3));  // too few lines: each mode's fixed list shows the mode
  struct Case {
    const char* view_mode;
    QString ex;
    bool degraded;
    QString phase;
    int days;
    QString progress;
    QString extra;  // the mode's rule in the prompt
  };
  const QString industry_rule = "重点挖掘：目的国关税调整、清关新规、中资或外企在当地的建厂动作，以及下游基建项目的动工新闻。";
  const QString degraded_rule = "重点挖掘：当地常规采购、建厂投资、关税贸易政策、下游基建开工。";
  const auto phase_rule = [](const QString& desc) {
    return "当前是" + desc + "。重点挖掘：国内竞对发布新品/签约、地方政府展会补贴红头文件、大客户采购中标公告、下游基建开工。";
  };
  // The rows fix which condition wins. A show abroad takes the industry rule even under view_mode
  // project (first row), and the degraded flag beats both view_mode industry and the phase (second
  // row). In the "pre" phase, 60 days is the last day of the sprint wording and 61 falls into the
  // earlier stage; an unknown phase reads like "post".
  const std::vector<Case> cases = {
      {"project", "迪拜五金展", false, "pre", 30, "正在根据 目标区 当地国情大网扩词...", industry_rule},
      {"industry", "上海机床展", true, "post", 0, "排期失效，正在根据 工业/机床展 进行深度泛化...", degraded_rule},
      {"industry", "上海机床展", false, "pre", 10, "正在根据 目标区 当地国情大网扩词...", industry_rule},
      {"project", "上海机床展", false, "pre", 60, "正在根据 展前冲刺阶段 进行泛化扩词...", phase_rule("展前冲刺阶段")},
      {"project", "上海机床展", false, "pre", 61, "正在根据 展前蓄水阶段 进行泛化扩词...", phase_rule("展前蓄水阶段")},
      {"project", "上海机床展", false, "during", 0, "正在根据 展会现场期间 进行泛化扩词...", phase_rule("展会现场期间")},
      {"project", "上海机床展", false, "post", 0, "正在根据 展后跟进阶段 进行泛化扩词...", phase_rule("展后跟进阶段")},
      {"project", "上海机床展", false, "unknown", 0, "正在根据 展后跟进阶段 进行泛化扩词...", phase_rule("展后跟进阶段")},
  };
  for (const Case& c : cases) {
    set("view_mode", c.view_mode);
    // Each build reports two progress entries, so the list is emptied first or the count of 2
    // below would fail from the second row on.
    progress.clear();
    const QStringList q = build(c.ex, "目标区", {}, c.degraded, c.phase, c.days);
    ASSERT_EQ(progress.size(), 2);
    EXPECT_EQ(progress[0], "0:" + c.progress) << c.ex.toStdString();
    EXPECT_TRUE(last_prompt().contains("\n" + c.extra + "\n")) << c.progress.toStdString();
    // Two fixed lists stand behind the three rules: the degraded and the phase rows share the one
    // with 工博会, while the industry list is written around the region passed in.
    const bool industry_list = c.extra == industry_rule;
    EXPECT_TRUE(q.contains(industry_list ? QStringLiteral("目标区 机床 建厂") : QStringLiteral("工博会 机床 签约")))
        << q.join(" | ").toStdString();
  }
}

TEST_F(RadarQueries, SiteTargetedQueriesOpenTheListOfACountryWithSites) {
  vendor_answers(answer_of(10));
  test::LogCapture log;
  const QStringList comps = {"A B 现场 买家 采购", "A B 展商名单 新品", "c3", "c4", "c5"};
  const QStringList q = build("越南国际机床展", "越南", comps);
  // Two site queries and ten generated ones fill the limit of 12, so the five competitor queries
  // at the end fall off.
  ASSERT_EQ(q.size(), 12);
  EXPECT_EQ(q[0], QStringLiteral("越南 机床 site:vnexpress.net"));
  EXPECT_EQ(q[1], QStringLiteral("越南 机床 site:vietnamnews.vn"));
  EXPECT_EQ(q[2], QStringLiteral("目标 机床 采购 q1"));
  EXPECT_EQ(q[11], QStringLiteral("目标 机床 采购 q10"));  // no competitor query is left
  // The log line names all four sites, the prompt further down only the first three, and the query
  // list uses two.
  EXPECT_EQ(log.lines().value(0),
            QStringLiteral("[雷达语言] 目的国=越南｜语言=越南语+英语｜站点=vnexpress.net,vietnamnews.vn,tuoitre.vn,thanhnien.vn"));
  EXPECT_TRUE(last_prompt().contains(
      QStringLiteral("优先站点：vnexpress.net、vietnamnews.vn、tuoitre.vn（可用 site: 定向）。\n【行业专业壁垒注入】")));

  // A Chinese target: no sites, no line, and every competitor query after the generated ones.
  log.clear();
  const QStringList home = build("上海机床展", "上海", comps);
  // 10 generated and 5 competitor queries: without sites in front, the list is not cut to 12.
  ASSERT_EQ(home.size(), 15);
  EXPECT_EQ(home.mid(10), comps);
  EXPECT_FALSE(log.contains(QStringLiteral("[雷达语言]")));
  EXPECT_TRUE(last_prompt().contains(QStringLiteral("【语言路由】目的国：'上海'，搜索语言：中文。\n【行业专业壁垒注入】")));
}

TEST_F(RadarQueries, TheSiteFrontOfOneOrNoSites) {
  RadarQueryCall call;
  call.region_str = "泰国";
  call.sub_query_str = "机床";
  call.lang_sites = {"one.example"};
  QStringList many;
  for (int i = 0; i < 14; ++i) many << QString::number(i);
  // With one site there is one query in front. The 14 entries of `many` would then make 15 and are
  // cut to 12; with no site the same 14 come back untouched.
  EXPECT_EQ(_with_lang_sites(call, {"a"}), (QStringList{"泰国 机床 site:one.example", "a"}));
  EXPECT_EQ(_with_lang_sites(call, many).size(), 12);
  call.lang_sites.clear();
  EXPECT_EQ(_with_lang_sites(call, many), many);
}

TEST_F(RadarQueries, IndustryRuleSentence) {
  const std::vector<std::pair<QString, QString>> cases = {
      {"工业食品", "【食品行业专属】"},
      {"餐饮", "【食品行业专属】"},
      {"工业/机床展", "【机床工业专属】"},
      {"农业机械", "【机床工业专属】"},
      {"家居建材展", "【家具软装专属】"},
      {"Beauty 美妆", "【Beauty 美妆专属】：请自动补齐该行业的下游应用、核心零部件、以及相关的进出口认证和关税壁垒。"},
  };
  // 工业食品 holds both a food and an industry word and must get the food sentence, so the order of
  // the checks matters. A key that matches no group gets the general sentence with its own name in
  // it.
  for (const auto& [key, want] : cases) {
    RadarQueryCall call;
    call.current_industry = key;
    EXPECT_TRUE(_get_industry_graph(call).startsWith(want)) << key.toStdString();
  }
}

TEST_F(RadarQueries, TheRunsDateNotTheCallersYearDatesTheQueries) {
  ctx.today = QDate(2027, 3, 9);
  // Eight lines are enough to keep the fixed list out. The two site queries take q[0] and q[1], so
  // the generated lines start at q[2], where 2026 and 2025 must both have become 2027.
  vendor_answers("越南 机床 2026\n越南 机床 2025 扩产\n" + answer_of(6));
  const QStringList q = build("越南国际机床展", "越南");
  EXPECT_EQ(q[2], QStringLiteral("越南 机床 2027"));
  EXPECT_EQ(q[3], QStringLiteral("越南 机床 2027 扩产"));
  EXPECT_TRUE(last_prompt().contains(QStringLiteral("当前时间：'2027年3月'")));
  EXPECT_FALSE(last_prompt().contains(QStringLiteral("1999")));
}

}  // namespace
}  // namespace vm
