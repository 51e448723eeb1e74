// The research agent's confirmation against fake vendors: queries, the search pass and
// its log, the rules, the AI judge and the evidence gate; stop, budget and threads.
#include <gtest/gtest.h>

#include <thread>

#include "cards/agent_search.h"
#include "research_fixture.h"
#include "support/log_capture.h"

namespace vm {
namespace {

using namespace std::chrono_literals;
using test::S;
using test::WebHit;

// Drives the research agent's company confirmation against scripted vendors, both stage by stage
// and as a whole run. The stages feed each other: search queries are generated, one search pass
// fills the agent's log and a combined evidence text, the rules look for a single full name in it,
// and an undecided text goes to the AI judge, whose MATCH must then pass the evidence gate. Tests
// queue replies before calling the agent, then compare the result, the requests made and the
// progress lines. Replies, CONFIG and counters live in the fixture, so table loops clear them or
// count differences from case to case.
class ConfirmTest : public test::ResearchTest {};

// With both hints a registry query built from company and contact goes first and the list stops at
// five, so seven model lines leave only four of them. Fewer than two queries in all brings in the
// four templates: one model line is enough beside the registry query, but not for a company alone.
// A failed call gives the templates without the registry query, and with no company the list stays
// empty although the model was still asked.
TEST_F(ConfirmTest, QueriesFromTheModelOrTheTemplates) {
  struct Case {
    const char* name;
    // The mode in the prompt follows this setting, not the exhibition: "project" with a Vietnamese
    // fair is still domestic, while "industry" is overseas, with 全国 as the destination when the
    // fair's name yields no place.
    const char* view_mode;  // nullptr: not set
    const char* exhibition;
    QString company, contact;
    std::optional<QString> model_answer;  // none: the gateway fails
    QStringList expected;
    const char* environment;
  };
  const QString seven = S("华锐 官网\n华锐 法人\n华锐 产品\n华锐 新闻\n华锐 展会\n华锐 招聘\n华锐 融资");
  // Lines are trimmed, full-width spaces included, before their length is judged: "1.", "--" and
  // "ab" have two characters and go, while "1. 华锐 官网" stays with its number. Duplicates count as
  // separate queries, so two equal lines are enough to keep the templates out.
  const std::vector<Case> cases = {
      {"seven_lines_both_hints", nullptr, "", S("华锐"), S("张三"), seven,
       {S("华锐 张三 法定代表人 工商"), S("华锐 官网"), S("华锐 法人"), S("华锐 产品"), S("华锐 新闻")}, "国内模式"},
      {"one_line_both_hints", "project", "越南机床展", S("华锐"), S("张三"), S("华锐 官网"),
       {S("华锐 张三 法定代表人 工商"), S("华锐 官网")}, "国内模式"},
      {"one_line_company_only", "industry", "越南机床展", S("华锐"), QString(), S("华锐 官网"),
       {S("华锐 越南 企业信息"), S("华锐 官网"), S("华锐 工商信息 法人"), S("华锐 越南 展会")},
       "出海模式，目标地：越南"},
      {"short_lines_dropped_numbers_kept", "industry", "国际五金展", S("华锐"), QString(),
       S("1.\n--\n  ab \n1. 华锐 官网\n　华锐 法人　"), {S("1. 华锐 官网"), S("华锐 法人")}, "出海模式，目标地：全国"},
      {"repeated_lines_kept", nullptr, "", S("华锐"), QString(), S("华锐 官网\n华锐 官网"),
       {S("华锐 官网"), S("华锐 官网")}, "国内模式"},
      {"gateway_failure_both_hints", nullptr, "上海机床展", S("华锐"), S("张三"), std::nullopt,
       {S("华锐 上海 企业信息"), S("华锐 官网"), S("华锐 工商信息 法人 张三"), S("华锐 上海 展会")}, "国内模式"},
      {"no_company_failed_call", nullptr, "", QString(), S("张三"), std::nullopt, {}, "国内模式"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // CONFIG outlives the loop pass, so an unset mode has to be erased or the case would run under
    // the previous case's value.
    if (c.view_mode) CONFIG.set("view_mode", c.view_mode); else CONFIG.erase("view_mode");
    CONFIG.set("current_exhibition", c.exhibition);
    if (c.model_answer) ds.push_for("", test::CONFIRM_QUERIES, test::chat_reply(c.model_answer->toStdString()));
    // Requests pile up over the cases, so each one checks the increase: exactly one model call,
    // even when the call fails or there is no company.
    const int before = asked(test::CONFIRM_QUERIES);
    AgentSearch a = agent(c.company, c.contact);
    EXPECT_EQ(a._generate_queries(), c.expected);
    EXPECT_EQ(asked(test::CONFIRM_QUERIES), before + 1);
    const auto reqs = ds.requests(test::CHAT);
    const std::string prompt = reqs.back().prompt;
    EXPECT_NE(prompt.find(std::string("当前环境：") + c.environment + "。"), std::string::npos) << prompt;
    EXPECT_NE(prompt.find(c.contact.isEmpty() ? "（联系人：未知）" : "（联系人：张三）"), std::string::npos);
  }
  const ojson body = body_of(test::CONFIRM_QUERIES);
  EXPECT_EQ(body["model"], "deepseek-chat");
  EXPECT_EQ(body["max_tokens"], 150);
  EXPECT_EQ(body["temperature"], 0.2);
  // A failure text was never searched, in no case.
  for (const auto& [q, n] : searched()) EXPECT_FALSE(q.contains(S("【"))) << q.toStdString();
}

// One search pass: the log holds every query, the evidence only those with results.
TEST_F(ConfirmTest, CollectLogAndEvidence) {
  hits(S("华锐 官网"), {{"官网", "https://hr.example.cn/", "华锐精密官网"}});
  hits(S("华锐 新闻"), {{"新闻", "https://news.example.cn/1", "华锐扩产"}});
  AgentSearch a = agent(S("华锐"));
  // Two of these queries have no hits and one is repeated, so five log entries stand against three
  // evidence blocks. Both texts must follow this order, although the searches run in parallel.
  const QStringList qs = {S("华锐 法人"), S("华锐 官网"), S("华锐 空"), S("华锐 新闻"), S("华锐 官网")};
  const QString combined = a._confirm_collect(qs);
  const QString b1 = S("【查询：华锐 官网】（来源：DeepSeek原生）\n【官网】\n华锐精密官网\n来源：https://hr.example.cn/");
  const QString b2 = S("【查询：华锐 新闻】（来源：DeepSeek原生）\n【新闻】\n华锐扩产\n来源：https://news.example.cn/1");
  EXPECT_EQ(combined, b1 + "\n\n" + b2 + "\n\n" + b1);  // the repeated query twice
  ASSERT_EQ(a.log.size(), 5u);
  EXPECT_EQ(a.log[0], (SearchLogEntry{S("华锐 法人"), S("（无结果）"), S("未命中")}));
  EXPECT_TRUE(reported(S("🔍 正在并行搜索 5 条查询...")));
  for (const auto& [q, n] : searched()) EXPECT_EQ(n, 3) << q.toStdString();  // 18 results over 5 queries
  EXPECT_EQ(a.get_confirm_log(), S("【确认公司阶段的搜索记录】\n\n【查询：华锐 法人】（来源：未命中）\n（无结果）\n\n") + b1 +
                                     S("\n\n【查询：华锐 空】（来源：未命中）\n（无结果）\n\n") + b2 + "\n\n" + b1);
  // An agent that has searched nothing returns an empty log, without even the heading.
  EXPECT_EQ(agent(S("华锐")).get_confirm_log(), QString());
}

// Runs the whole confirmation once per case. The rules alone settle a known full name, a single
// candidate, or the candidate near the contact's name; a tie, a doubtful single candidate or a
// three-character core goes to the judge.
TEST_F(ConfirmTest, FlowEndsAsTheRulesAndTheJudgeSay) {
  // Puts 101 characters between the contact and the second company's name, while over 300 separate
  // the contact from the first company. Picking the second therefore shows that nearness to the
  // contact decides, not the order of the results.
  const QString near = S("联系人张三，") + QString(100, QLatin1Char('x'));
  struct Case {
    const char* name;
    QString company, contact, full_hint;
    std::vector<WebHit> web;  // all answer the first template query
    std::optional<QString> judge;
    ConfirmResult expected;
    // 0 means confirmation was skipped, 1 that only the queries were asked for, 2 that the judge
    // was asked as well.
    int ai_requests;
    // nullptr leaves the progress text unchecked.
    const char* message;
  };
  // The expected results leave out the evidence, which is worked out from the agent's log after
  // the run.
  const std::vector<Case> cases = {
      {"known_full_name", S("华锐"), S("张三"), S("华锐精密机械有限公司"), {}, std::nullopt,
       {CONF_MATCH, S("华锐精密机械有限公司"), {}, S("来自截图描述")}, 0, "✅ 已有全称：华锐精密机械有限公司，跳过确认"},
      {"no_results_at_all", S("华锐精密"), S("张三"), S("华锐精密"), {}, std::nullopt,
       {CONF_NOT_FOUND, {}, {}, {}}, 1, "❌ 4 条查询全部无结果"},
      {"unique_candidate", S("深圳市华锐精密"), S("张三"), {},
       {{"甲", "https://a.example.cn/", "华锐精密机械有限公司成立于2010年"}}, std::nullopt,
       {CONF_MATCH, S("华锐精密机械有限公司"), {}, QString()}, 1, "✅ 简称唯一候选命中全称：华锐精密机械有限公司"},
      {"anchor_picks_the_second", S("华锐精密"), S("张三"), {},
       {{"甲", "https://a.example.cn/", S("华锐精密机械有限公司").toStdString() + std::string(300, 'y')},
        {"乙", "https://b.example.cn/", (near + S("华锐精密工具有限公司")).toStdString()}},
       std::nullopt, {CONF_MATCH, S("华锐精密工具有限公司"), {}, QString()}, 1, "✅ 姓名锚定命中全称：华锐精密工具有限公司"},
      {"tie_goes_to_the_judge", S("华锐精密"), QString(), {},
       {{"甲", "https://a.example.cn/", "华锐精密机械有限公司与华锐精密工具有限公司"}}, S("MATCH: 华锐精密工具有限公司"),
       {CONF_MATCH, S("华锐精密工具有限公司"), {}, S("LLM 判定 MATCH")}, 2,
       "⚠️ 简称对应 2 家公司，无法唯一定位：['华锐精密机械有限公司', '华锐精密工具有限公司']"},
      {"refused_single_candidate", S("华锐精密"), QString(), {},
       {{"甲", "https://a.example.cn/", "华锐精密电话有限公司"}}, S("NOT_FOUND"),
       {CONF_NOT_FOUND, {}, {}, S("LLM 判定未找到")}, 2, "🧠 正在判断哪家公司是你的目标..."},
      {"short_core", S("华锐机"), QString(), {}, {{"甲", "https://a.example.cn/", "华锐机械有限公司"}},
       S("MATCH: 华锐机械有限公司"), {CONF_MATCH, S("华锐机械有限公司"), {}, S("LLM 判定 MATCH")}, 2, nullptr},
      {"judge_name_not_in_evidence", S("华锐"), QString(), {}, {{"甲", "https://a.example.cn/", "华锐官网"}},
       S("MATCH: 华锐精密机械有限公司"), {CONF_AMBIGUOUS, {}, {}, S("LLM 判定 MATCH")}, 2,
       "⚠️ 全称「华锐精密机械有限公司」在证据里找不到，转为人工确认"},
      {"blank_hints", S("  　"), S(" \t"), {}, {}, std::nullopt, {CONF_NOT_FOUND, {}, {}, {}}, 1,
       "❌ 没有可用的查询（公司简称和人名都为空）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    progress.clear();
    AgentSearch a = agent(c.company, c.contact, c.full_hint);
    // The model writes nothing usable: the first template query carries the hits.
    ds.push_for("", test::CONFIRM_QUERIES, test::chat_reply("x"));
    // Built from the agent's own hint, not the case's raw text, so that the key equals the query
    // the agent will send.
    hits(a.company_hint + S(" 全国 企业信息"), c.web);
    if (c.judge) ds.push_for("", test::JUDGE, test::chat_reply(c.judge->toStdString()));
    const int before = ds.count(test::CHAT);
    ConfirmResult r = a.confirm_company();
    ConfirmResult want = c.expected;
    // Only cases with web hits get an expected evidence text; for the others it must stay null or
    // empty.
    if (want.evidence.isNull() && !c.web.empty()) {
      QString combined;
      // Each hit replaces the previous one instead of being appended, which is enough because only
      // one query per case has results. A second query with hits would need the blocks joined by a
      // blank line.
      for (const auto& e : a.log)
        if (e.results != S("（无结果）")) combined = S("【查询：") + e.query + S("】（来源：") + e.source + S("）\n") + e.results;
      // The result carries at most the first 500 characters of the evidence, whoever decided.
      want.evidence = combined.left(500);
      EXPECT_EQ(r.evidence.size(), std::min<qsizetype>(500, combined.size()));
    }
    EXPECT_EQ(r, want);
    EXPECT_EQ(ds.count(test::CHAT) - before, c.ai_requests);
    if (c.message) {
      EXPECT_TRUE(reported(S(c.message))) << progress.join("\n").toStdString();
    }
    if (QString(c.name) == "known_full_name") {
      EXPECT_EQ(a.get_confirm_log(), QString());
    }
  }
}

// Searches that failed, all of them or some while the others found nothing, are told as
// failed, not as finding nothing.
TEST_F(ConfirmTest, FailedSearchesAreToldAsAFailure) {
  // The queued empty answers are used up first, then the default 500 takes over. With four
  // template queries, even three empty answers leave a failure; four would be a genuine "nothing
  // found" and belong to the other message.
  for (int found_nothing : {0, 1, 3}) {
    SCOPED_TRACE(found_nothing);
    progress.clear();
    ds.set_default(test::SEARCH, test::json_reply(500, "{}"));
    for (int i = 0; i < found_nothing; ++i) ds.push(test::SEARCH, test::json_reply(200, R"({"data":[]})"));
    ds.push_for("", test::CONFIRM_QUERIES, test::chat_reply("x"));
    AgentSearch a = agent(S("华锐精密"), S("张三"));
    EXPECT_EQ(a.confirm_company(), (ConfirmResult{CONF_NOT_FOUND, {}, {}, {}}));
    EXPECT_TRUE(reported(S("❌ 联网搜索失败，未能确认公司全称"))) << progress.join("\n").toStdString();
    EXPECT_FALSE(reported(S("全部无结果")));
  }
}

// Unlike the complete name in the flow test, this hint does not skip confirmation: the model is
// asked, all four templates are searched, and without hits the run ends as not found.
TEST_F(ConfirmTest, FiveCharacterFullNameIsConfirmed) {
  ds.push_for("", test::CONFIRM_QUERIES, test::chat_reply("x"));
  AgentSearch a = agent(S("华锐"), {}, S("华锐有限公"));
  EXPECT_EQ(a.confirm_company().status, CONF_NOT_FOUND);
  EXPECT_EQ(asked(test::CONFIRM_QUERIES), 1);
  EXPECT_EQ(a.log.size(), 4u);
}

// Calls the judge's parser directly, without the gate, so a MATCH stands here although the
// evidence text does not contain the name.
TEST_F(ConfirmTest, JudgeAnswerShapes) {
  struct Case {
    const char* name;
    const char* answer;
    ConfirmResult expected;
  };
  const QString M = S("LLM 判定 MATCH"), A = S("LLM 判定多个候选"), N = S("LLM 判定未找到");
  // A MATCH line wins wherever it stands, but a name as short as 华锐 is passed over and the
  // AMBIGUOUS line is read instead. Candidates need four characters: 甲, 乙乙 and 丙丙丙 all drop out,
  // which leaves not found. Blank ones go before the limit of three is applied, so 丙丙丙丙 still
  // makes the list.
  const std::vector<Case> cases = {
      {"plain", "MATCH: 华锐精密机械有限公司", {CONF_MATCH, S("华锐精密机械有限公司"), {}, M}},
      {"wrapped", "  MATCH: **「\"华锐精密机械有限公司'」** ", {CONF_MATCH, S("华锐精密机械有限公司"), {}, M}},
      {"name_on_next_line", "MATCH:\n华锐精密机械有限公司", {CONF_MATCH, S("华锐精密机械有限公司"), {}, M}},
      {"short_match_then_ambiguous", "MATCH: 华锐\nAMBIGUOUS: 华锐精密甲有限公司||华锐精密乙有限公司",
       {CONF_AMBIGUOUS, {}, {S("华锐精密甲有限公司"), S("华锐精密乙有限公司")}, A}},
      {"five_kept_three", "AMBIGUOUS: 甲甲甲甲||乙乙乙乙|| ||丙丙丙丙||丁丁丁丁||戊戊戊戊",
       {CONF_AMBIGUOUS, {}, {S("甲甲甲甲"), S("乙乙乙乙"), S("丙丙丙丙")}, A}},
      {"ambiguous_all_short", "AMBIGUOUS: 甲||乙乙||丙丙丙", {CONF_NOT_FOUND, {}, {}, N}},
      {"ambiguous_above_match", "AMBIGUOUS: 甲甲甲甲||乙乙乙乙\nMATCH: 华锐精密机械有限公司",
       {CONF_MATCH, S("华锐精密机械有限公司"), {}, M}},
      {"lower_case", "match: 华锐精密机械有限公司", {CONF_NOT_FOUND, {}, {}, N}},
      {"not_found", "NOT_FOUND", {CONF_NOT_FOUND, {}, {}, N}},
      {"prose", "我认为是华锐精密机械有限公司", {CONF_NOT_FOUND, {}, {}, N}},
      {"empty", "", {CONF_NOT_FOUND, {}, {}, N}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ds.push_for("", test::JUDGE, test::chat_reply(c.answer));
    AgentSearch a = agent(S("华锐精密"), S("张三"));
    EXPECT_EQ(a._llm_judge(S("证据")), c.expected);
  }
  // The gateway's failure text is no verdict.
  AgentSearch a = agent(S("华锐精密"));
  // No reply is queued for this call, so it fails, and the outcome equals a plain NOT_FOUND.
  EXPECT_EQ(a._llm_judge(S("证据")), (ConfirmResult{CONF_NOT_FOUND, {}, {}, N}));
  const ojson body = body_of(test::JUDGE);
  EXPECT_EQ(body["max_tokens"], 400);
  EXPECT_EQ(body["temperature"], 0.1);
}

TEST_F(ConfirmTest, JudgePromptCutsTheEvidenceAndNamesTheMissingContact) {
  ds.push_for("", test::JUDGE, test::chat_reply("NOT_FOUND"));
  // The character changes exactly at the limit: all 14000 of the first must reach the prompt and
  // not one of the second.
  const QString text = QString(14000, QChar(0x7532)) + QString(6000, QChar(0x4E59));  // 甲… then 乙…
  AgentSearch a = agent(S("深圳市华锐精密科技有限公司"));
  a._llm_judge(text);
  const QString prompt = QString::fromStdString(test::ResearchTest::prompt_of(test::JUDGE));
  EXPECT_TRUE(prompt.contains(S("\n\n搜索结果原文：\n") + QString(14000, QChar(0x7532)) + S("\n\n判断规则：")));
  EXPECT_FALSE(prompt.contains(QChar(0x4E59)));
  // The core is the hint without its city prefix and its 科技有限公司 ending. The placeholder for the
  // missing contact is also repeated inside the rules, so both places are checked.
  EXPECT_TRUE(prompt.contains(S("- 联系人姓名：（未提供）\n- 公司核心词：华锐精密\n")));
  EXPECT_TRUE(prompt.contains(S("因为法人/股东名单里没有\"（未提供）\"就否决")));
  EXPECT_TRUE(prompt.contains(S("高度包含核心词\"华锐精密\"，就直接判 MATCH！")));
}

// The gate looks for the judged name in the evidence with brackets, spaces, dots, dashes and
// similar marks ignored on both sides; letter case still counts. A pass keeps the judge's spelling
// of the name. A miss turns MATCH into AMBIGUOUS, drops the name, offers no candidates and keeps
// the judge's reason.
TEST_F(ConfirmTest, EvidenceGate) {
  struct Case {
    const char* name;
    const char* judged;
    const char* evidence;
    bool passes;
  };
  const std::vector<Case> cases = {
      {"same", "华锐精密机械有限公司", "…华锐精密机械有限公司…", true},
      {"marks_differ", "华锐精密（深圳）机械·有限公司", "华锐精密 (深圳) 机械-有限、公司", true},
      {"letter_case_differs", "HR精密机械有限公司", "hr精密机械有限公司", false},
      {"absent", "华锐精密机械有限公司", "华锐精密工具有限公司", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ds.push_for("", test::JUDGE, test::chat_reply(std::string("MATCH: ") + c.judged));
    test::LogCapture log;
    AgentSearch a = agent(S("华锐精密"));
    const ConfirmResult r = a._confirm_llm_gate(S(c.evidence));
    const ConfirmResult want = c.passes ? ConfirmResult{CONF_MATCH, S(c.judged), {}, S("LLM 判定 MATCH")}
                                        : ConfirmResult{CONF_AMBIGUOUS, {}, {}, S("LLM 判定 MATCH")};
    EXPECT_EQ(r, want);
    EXPECT_EQ(log.contains(S("[全称闸门] 证据中找不到该全称，改为待确认：") + S(c.judged)), !c.passes);
  }
}

TEST_F(ConfirmTest, StopAndBudget) {
  {
    AgentSearch a = agent(S("华锐"));
    EXPECT_FALSE(a._should_stop());
    std::thread other([&] { a.stop(); });
    other.join();
    EXPECT_TRUE(a._should_stop());
    EXPECT_TRUE(progress.isEmpty());  // a stop says nothing
  }
  Timings t = timings();
  t.research_budget = 1ms;
  set_timings(t);
  AgentSearch a = agent(S("华锐"));
  while (!a._should_stop()) std::this_thread::yield();
  // The loop above ends on the first true answer, so exactly one timeout line exists here; the
  // next call adds the second.
  EXPECT_EQ(progress, QStringList{S("⏱ 搜索超时，提前结束")});
  EXPECT_TRUE(a._should_stop());
  EXPECT_EQ(progress.size(), 2);  // reported again on every later call
}

// A stop during the search ends the confirmation's requests at once, and every progress
// line comes on the thread that made the agent.
TEST_F(ConfirmTest, RunsOnItsOwnThreadAndAStopEndsItsRequests) {
  ds.push_for("", test::CONFIRM_QUERIES, test::chat_reply("x"));
  test::ScriptedReply held;  // the first search is held until the agent is told to stop
  held.hang = true;
  // If this body were delivered, its single candidate would give a MATCH by the rules alone, so
  // the NOT_FOUND below shows that the held result was never used.
  held.body = R"({"data":[{"title":"甲","url":"https://a.example.cn/","content":"华锐精密机械有限公司"}]})";
  ds.set_default(test::SEARCH, held);
  ConfirmResult r;
  std::thread::id worker_id;
  // Points at an agent on the worker's stack. It stays valid for the main thread because the held
  // search keeps confirm_company from returning until the stop, and it is cleared before the agent
  // is destroyed.
  std::atomic<AgentSearch*> live{nullptr};
  std::thread worker([&] {
    worker_id = std::this_thread::get_id();
    AgentSearch a = agent(S("华锐精密"), S("张三"));
    live = &a;
    r = a.confirm_company();
    live = nullptr;
  });
  while (ds.count(test::SEARCH) < 1) std::this_thread::yield();
  while (!live.load()) std::this_thread::yield();
  live.load()->stop();
  // The join must come before the checks: r, worker_id and the progress lists are plain data
  // written by the worker.
  worker.join();  // never released: the stop alone ends the held search
  EXPECT_EQ(r.status, CONF_NOT_FOUND);
  EXPECT_EQ(ds.count_for("", test::JUDGE), 0);  // and the judge is never asked
  EXPECT_FALSE(reported(S("联网搜索失败")) || reported(S("全部无结果"))) << "a stop is neither";
  // Without an entry the loop below would pass while checking nothing.
  ASSERT_FALSE(progress_threads.empty());
  for (const auto& id : progress_threads) EXPECT_EQ(id, worker_id);
}

// Characters outside the basic plane and 200-character hints must pass unchanged through the
// query, the search and the name matching.
TEST_F(ConfirmTest, OddHints) {
  struct Case {
    const char* name;
    QString company, contact;
  };
  const std::vector<Case> cases = {
      {"emoji", S("😀华锐🏭"), S("张三👍")},
      {"two_hundred", QString(200, QChar(0x534E)), QString(200, QChar(0x5F20))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString rule_query = c.company + " " + c.contact + S(" 法定代表人 工商");
    // One usable line together with the registry query makes two, so the templates stay out and
    // the hits can hang on the registry query.
    ds.push_for("", test::CONFIRM_QUERIES, test::chat_reply("官网 " + c.company.toStdString()));
    hits(rule_query, {{"甲", "https://a.example.cn/", (c.company + S("精密有限公司")).toStdString()}});
    // The judge would refuse, so a MATCH can only have come from the rules.
    ds.push_for("", test::JUDGE, test::chat_reply("NOT_FOUND"));
    AgentSearch a = agent(c.company, c.contact);
    const ConfirmResult r = a.confirm_company();
    EXPECT_EQ(r.status, CONF_MATCH);
    EXPECT_EQ(r.full_name, c.company + S("精密有限公司"));
    EXPECT_EQ(a.log.front().query, rule_query);
  }
}

}  // namespace
}  // namespace vm
