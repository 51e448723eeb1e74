// The AI-written queries: the prompt, the eight-line threshold, cleaning and the year of
// the run's date, the quota top-up and the fixed lists of each mode.
#include <gtest/gtest.h>

#include "ai/ai_gateway.h"
#include "radar/query_writer.h"
#include "radar/radar_queries.h"
#include "radar_fixture.h"
#include "support/log_capture.h"

namespace vm {
namespace {

// Scripted vendor answers are sent through _generate_queries_via_ai, and the tests compare the
// queries that come back and the prompt that went out. An answer with enough lines is cleaned, has
// its years corrected and is topped up from the product quota; a short or failed one is replaced
// by the fixed list of the mode. The fixture builds the call from the run's context, so a test
// that changes the date must build it again. This helper writes n numbered lines, each ending in
// its number so that queries can be told apart.
std::string lines(int n, const char* stem = "越南 机床 建厂") {
  std::string out;
  for (int i = 1; i <= n; ++i) out += std::to_string(i) + ". " + stem + " " + std::to_string(i) + "\n";
  return out;
}

class QueryWriter : public test::RadarTest {
 protected:
  void SetUp() override {
    RadarTest::SetUp();
    // Mix and quota are left empty here, so a test that needs them sets them on the call itself.
    call = _radar_query_call(ctx, "越南国际机床展", "工业/机床展", "机床", "越南", {}, {});
  }
  RadarQueryCall call;
};

// Cleaning runs first and the year is corrected on its result. A standalone year of this century
// before the given one is replaced, also when some digits are full-width; 2027 and 2100 lie after
// 2026 and stay, and so does 1999.
TEST(QueryCleaning, ListMarksPunctuationSiteFiltersAndYears) {
  const std::vector<std::pair<QString, QString>> cases = {
      {"1. 越南 机床 建厂 2024", "越南 机床 建厂 2026"},
      {"10、越南 机床 2027", "越南 机床 2027"},
      {"- 越南：机床，建厂。", "越南 机床 建厂"},
      {"越南2024年机床", "越南2024年机床"},  // the number touches Chinese characters
      {"越南 机床 Site : S", "越南 机床 site:S"},
      {"越南 机床 SITE：vnexpress.net", "越南 机床 site:vnexpress.net"},
      {"• 越南　机床\t2025 |", "越南 机床 2026"},
      {"３. 越南 机床", "越南 机床"},  // a full-width list number
      {"(2024) 越南 机床", "(2026) 越南 机床"},
      {"越南 20２４ 机床", "越南 2026 机床"},
      {"越南 1999 机床 2100", "越南 1999 机床 2100"},
      {"123. 越南 机床", "123. 越南 机床"},  // three digits are no list mark
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(_fix_year(_clean_q(in), 2026), want) << in.toStdString();
  // The same text with a later run year: 2026 is now the past and becomes 2027.
  EXPECT_EQ(_fix_year(QStringLiteral("越南 机床 2026"), 2027), QStringLiteral("越南 机床 2027"));
}

TEST_F(QueryWriter, AnAnswerOfEightUsableLinesIsUsed) {
  // One good line, a blank one, one of two characters, seven good ones, and one that cleaning cuts
  // down to two characters: eight queries remain.
  vendor_answers("1. 越南 机床 建厂 2024\n\n  ab  \n" + lines(7, "越南 数控 采购") + "1. ab\n");
  test::LogCapture log;
  const QStringList q = _generate_queries_via_ai(ctx, call, "industry");
  ASSERT_EQ(q.size(), 8) << q.join("|").toStdString();
  EXPECT_EQ(q[0], QStringLiteral("越南 机床 建厂 2026"));
  EXPECT_EQ(q[7], QStringLiteral("越南 数控 采购 7"));
  EXPECT_TRUE(log.lines().isEmpty());
  EXPECT_EQ(progress, QStringList{"0:正在唤醒 DeepSeek 生成高价值狙击词（含销售偏好分析）..."});
  // The prompt goes out as a single user message, with no system message beside it.
  const ojson body = ojson::parse(ds.requests().back().body);
  EXPECT_EQ(body["max_tokens"], 300);
  EXPECT_DOUBLE_EQ(body["temperature"].get<double>(), 0.2);
  EXPECT_EQ(body["messages"].size(), 1u);
  EXPECT_EQ(body["messages"][0]["role"], "user");
}

// Seven lines are one too few. Industry mode has a list of its own, while degraded and project
// share the other. A short answer is no failure, so nothing is logged.
TEST_F(QueryWriter, FewerThanEightLinesGiveTheFixedList) {
  const QStringList industry = {"越南 机床 建厂", "越南 机床 招标", "越南国际机床展 展商", "广交会 机床 参展",
                                "进博会 机床 签约", "越南 关税 site:www.gov.cn", "越南 认证 site:indonesia.go.id",
                                "米兰展 机床 参展", "越南 供应链 采购", "越南 基建 项目"};
  const QStringList other = {"越南 机床 招标", "越南 机床 采购", "越南国际机床展 签约", "广交会 机床 参展",
                             "工博会 机床 签约", "越南 机床 补贴 site:www.gov.cn", "越南 机床 政策",
                             "行业展会 机床 参展", "越南 工厂 扩产", "越南 基建 开工"};
  vendor_answers(lines(7));
  test::LogCapture log;
  CONFIG.set("model_simple", "deepseek-chat");
  EXPECT_EQ(_generate_queries_via_ai(ctx, call, "industry"), industry);
  EXPECT_EQ(_generate_queries_via_ai(ctx, call, "degraded"), other);
  EXPECT_EQ(_generate_queries_via_ai(ctx, call, "project"), other);
  // The government sites are settings.
  set("radar_gov_site_cn", "gov.example.cn");
  set("radar_gov_site_id", "gov.example.id");
  // The call was built before the settings changed, yet both the fixed list and the prompt show
  // the new sites: they are read when the queries are written.
  const QStringList q = _generate_queries_via_ai(ctx, call, "industry");
  EXPECT_EQ(q[5], QStringLiteral("越南 关税 site:gov.example.cn"));
  EXPECT_EQ(q[6], QStringLiteral("越南 认证 site:gov.example.id"));
  EXPECT_TRUE(last_prompt().contains(QStringLiteral("必须带上 `site:gov.example.cn`。（例如：'设备更新 补贴 site:gov.example.cn'")));
  EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join("\n").toStdString();
}

// Both replies end in the fixed list, as a short answer does, but here the reason is logged, which
// tells the two apart.
TEST_F(QueryWriter, AFailedCallIsLoggedAsAFailureAndGivesTheFixedList) {
  const struct {
    const char* name;
    test::ScriptedReply vendor;
    QString failure;
  } cases[] = {
      {"vendor overloaded, no second vendor", test::json_reply(503, "{}"), DS_TEXT_BUSY},
      {"vendor out of balance", test::json_reply(402, "{}"), DS_TEXT_BALANCE_402},
  };
  vendor_answers(lines(10));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // CONFIG keeps deepseek_balance from one case to the next, so it is erased before each call
    // and once more after the loop.
    CONFIG.erase("deepseek_balance");
    // This reply takes the place of the ten good lines scripted above for requests that carry the
    // query marker.
    ds.set_default_for("", test::kQueryMarker, c.vendor);
    test::LogCapture log;
    EXPECT_EQ(_generate_queries_via_ai(ctx, call, "industry")[0], QStringLiteral("越南 机床 建厂"));
    EXPECT_TRUE(log.contains(QStringLiteral("[AI搜词重写失败] ") + c.failure)) << log.lines().join("\n").toStdString();
  }
  CONFIG.erase("deepseek_balance");
}

// The positions matter: the mix is a line of its own before the task, and the extra rules stand
// between rules 5 and 6.
TEST_F(QueryWriter, ThePromptIsWrittenOutLineByLine) {
  vendor_answers(lines(10));
  call.product_mix = QStringLiteral("【产品线配比】客户树共 3 家");
  _generate_queries_via_ai(ctx, call, "industry", QStringLiteral("重点挖掘：额外规则。"));
  const QStringList p = last_prompt().split(u'\n');
  // Twenty lines and the empty piece after the last line break.
  ASSERT_EQ(p.size(), 21);
  EXPECT_EQ(p[0], QStringLiteral("你是顶级的B2B展会商业情报搜索专家。当前展会：'越南国际机床展'，行业：'工业/机床展'，细分：'机床'。"));
  EXPECT_EQ(p[1], QStringLiteral("目标地域：'越南'。当前时间：'2026年5月'。"));
  EXPECT_EQ(p[2], QStringLiteral("【语言路由】目的国：'越南'，搜索语言：越南语+英语。优先站点：vnexpress.net、vietnamnews.vn、tuoitre.vn（可用 site: 定向）。"));
  EXPECT_TRUE(p[3].startsWith(QStringLiteral("【行业专业壁垒注入】：【机床工业专属】：")));
  EXPECT_EQ(p[4], QStringLiteral("【系统提示】：目前暂无销售行为数据，请按常规行业逻辑生成搜索词。"));
  EXPECT_EQ(p[5], call.product_mix);
  EXPECT_EQ(p[6], QStringLiteral("【任务】：生成 10 条极高命中率的短搜索词（5条主搜，5条备用）。"));
  EXPECT_EQ(p[8], QStringLiteral("1. 🔥【极简死律】：每条词**最多只能有 3 个词**（用空格隔开）！绝对不准把几个名词堆在一起变成长句！"));
  EXPECT_EQ(p[9], QStringLiteral("   ✅ 正确示范：'汽车零部件 扩产 采购'、'新能源 电池 建厂'"));
  EXPECT_EQ(p[11], QStringLiteral("2. 🔥【上游买家截胡（找钱）】：绝不准搜“招标”（太滞后）！必须搜下游应用行业的**项目立项、拿地、建厂、扩产、融资**动作。（例如：'比亚迪 扩产 压铸'、'宁德时代 建厂 设备'、'机床 拿下 项目'）。"));
  EXPECT_EQ(p[14], QStringLiteral("5. 🔥【宏观政策红利】：搜 2 条政策，必须带上 `site:www.gov.cn`。（例如：'设备更新 补贴 site:www.gov.cn'、'出海 展会 补贴'）。"));
  EXPECT_EQ(p[15], QStringLiteral("重点挖掘：额外规则。"));
  EXPECT_EQ(p[16], QStringLiteral("6. 🔥【动态年份死律】：必须搜索最新动态！每条搜索词必须且只能包含当前年份 2026，绝不准出现任何其他年份！例如：'工业/机床展 2026 采购'。"));
  EXPECT_EQ(p[18], QStringLiteral("8. 🔥【地域死律】：每条搜索词必须带上目标地域「越南」或目的国名（如 '越南 机床 建厂'、'印尼 食品 采购'）。目标市场不是中国时，绝不准出现纯国内地名（上海/广州/东莞/义乌等）。"));
  EXPECT_EQ(p[19], QStringLiteral("9. 🔥【语言死律】：目的国不是中国时，至少 3 条词用「越南语+英语」写（当地语言/英语关键词），不要 10 条全是中文；有优先站点的，至少 1 条带 site: 定向。"));
  EXPECT_EQ(p[20], QString());  // the prompt ends with a line break

  // Without a product mix there is no line for it; an empty feedback is an empty line.
  call.product_mix.clear();
  _generate_queries_via_ai(ctx, call, "industry");
  // One piece fewer, for the missing mix; the empty feedback still takes up its line.
  EXPECT_EQ(last_prompt().split(u'\n').size(), 20);
}

TEST_F(QueryWriter, TheRunsDateGivesEveryYear) {
  ctx.today = QDate(2027, 1, 3);
  // ctx.today has changed since SetUp, and the call carries what was built from the old date, so
  // it is made anew.
  call = _radar_query_call(ctx, "越南国际机床展", "工业/机床展", "机床", "越南", {}, {{"A", 6}, {"五轴加工", 4}});
  vendor_answers(lines(10, "越南 机床 2026"));
  const QStringList q = _generate_queries_via_ai(ctx, call, "industry");
  ASSERT_EQ(q.size(), 10);
  EXPECT_EQ(q[0], QStringLiteral("越南 机床 2027 1"));
  // A with 6 is the main line and gets no query of its own. The other line takes the last place,
  // with the year of the run.
  EXPECT_EQ(q[9], QStringLiteral("越南 五轴加工 采购 2027"));
  EXPECT_TRUE(last_prompt().contains(QStringLiteral("当前时间：'2027年1月'")));
  EXPECT_TRUE(last_prompt().contains(QStringLiteral("当前年份 2027，")));
}

// Only the ninth and tenth query may be overwritten, filled from the end by the lines after the
// main one, biggest count first: with B 3 and C 2, B takes the tenth place and C the ninth. With
// nine queries only B finds room, with eight none does. Of "CNC 加工中心" just the last word is
// written.
TEST_F(QueryWriter, QuotaTopUpOverwritesOnlyTheSpareQueries) {
  const auto queries = [](int n) {
    QStringList q;
    for (int i = 1; i <= n; ++i) q << QStringLiteral("越南 机床 %1").arg(i);
    return q;
  };
  struct Case {
    int n;
    ProductQuota quota;
    QStringList tail;  // the last queries after the top-up
  };
  const std::vector<Case> cases = {
      {10, {{"A", 5}, {"B", 3}, {"C", 2}}, {"越南 C 采购 2026", "越南 B 采购 2026"}},
      {9, {{"A", 5}, {"B", 3}, {"C", 2}}, {"越南 机床 8", "越南 B 采购 2026"}},
      {8, {{"A", 5}, {"B", 3}, {"C", 2}}, {"越南 机床 7", "越南 机床 8"}},
      // Equal counts keep the map's order; the first of the biggest is the main line.
      {10, {{"A", 3}, {"B", 3}, {"C", 3}}, {"越南 C 采购 2026", "越南 B 采购 2026"}},
      {10, {{"A", 5}, {"CNC 加工中心", 3}, {"CNC", 2}}, {"越南 CNC 采购 2026", "越南 加工中心 采购 2026"}},
      // A line whose first four characters a query already holds, or a count of 0, is skipped.
      {10, {{"A", 5}, {"机床 9", 3}, {"B", 0}, {"C", 1}}, {"越南 机床 9", "越南 C 采购 2026"}},
      {0, {{"A", 5}, {"B", 3}}, {}},
  };
  for (const Case& c : cases) {
    QStringList q = queries(c.n);
    call.product_quota = c.quota;
    _radar_quota_top_up(q, call);
    EXPECT_EQ(q.size(), c.n);
    // The start is held at 0 for the empty list, which must stay empty.
    EXPECT_EQ(q.mid(std::max(0, c.n - 2)), c.tail) << c.n;
    if (c.n >= 8) {
      EXPECT_EQ(q.mid(0, 8), queries(8));
    }
  }
}

TEST_F(QueryWriter, HugeOrOddAnswersNeverBreakTheList) {
  std::string answer;
  // Control characters, an emoji and a zero-width space in every line, far more lines than the ten
  // that are kept.
  for (int i = 0; i < 10000; ++i) answer += "越南\x01 机床\x7f 😀 采购\u200b " + std::to_string(i) + "\r\n";
  vendor_answers(answer);
  const QStringList q = _generate_queries_via_ai(ctx, call, "project");
  EXPECT_EQ(q.size(), 10);
  EXPECT_TRUE(q[0].contains(QStringLiteral("😀")));
  // Every line cleaned away: nothing is left, and no fixed list replaces it.
  vendor_answers(std::string(9, '\n') + "1. ab\n2. cd\n3. ef\n- xy\n* zz\n• aa\n· bb\n10、cc\n");
  // The threshold counts lines before cleaning. These eight reach it, then each is cut to two
  // characters and dropped.
  EXPECT_TRUE(_generate_queries_via_ai(ctx, call, "project").isEmpty());
}

}  // namespace
}  // namespace vm
