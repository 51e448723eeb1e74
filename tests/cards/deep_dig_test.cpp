// The deep dig against fake vendors: its queries, the local search with its page choice,
// the thresholds between local evidence and the AI service's deep research, and stops.
#include <gtest/gtest.h>

#include <QLocale>
#include <thread>

#include "cards/agent_search.h"
#include "cards/deep_dig.h"
#include "core/clock.h"
#include "core/text.h"
#include "research_fixture.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"

namespace vm {
namespace {

using namespace std::chrono_literals;
using test::S;
using test::WebHit;

const QString FN = QString::fromUtf8("华锐精密机械有限公司");
// Compared character for character with the returned text, so it has to match the production
// wording exactly. It stands in the result when the deep answer is empty or contains 系统拦截.
const QString NO_NEWS = QString::fromUtf8(
    "【企业动态】已获取企业工商登记信息。因近期缺乏公开新闻动态，建议销售在展会现场直接与企业负责人沟通以补充底牌。");

class DigTest : public test::ResearchTest {
 protected:
  // The expected lists come from the production query builder, so these tests pin which queries
  // are sent and in what order rather than their wording. The default region and show are what a
  // run is expected to use when current_exhibition is missing or blank.
  QStringList fixed(bool dynamic_only = false, bool industry = false, const QString& region = S("上海"),
                    const QString& show = S("机床展")) const {
    return dig_fixed_queries(FN, dynamic_only, industry, region, show, get_beijing_time().date().year());
  }
  QStringList searched_queries() const {
    QStringList out;
    for (const auto& [q, n] : searched()) out << q;
    out.sort();
    return out;
  }
  // Takes its list by value, so sorting leaves the caller's order intact. It serves comparisons
  // where requests may reach the server in any order.
  static QStringList sorted(QStringList l) {
    l.sort();
    return l;
  }
  // The first fixed query carries one hit whose content has `n` characters.
  void first_hit_of_length(int n) { hits(fixed().first(), {{"登记", "https://a.example.cn/", std::string(n, 'a')}}); }
  // The trimmed length of the summary when the first hit's content is empty.
  int base_summary_length() {
    // An empty content leaves just the fixed parts of the summary: the entry headings, title,
    // address and the lines of the misses. A test can then reach an exact length by adding the
    // difference as content, one 'a' for each character.
    first_hit_of_length(0);
    AgentSearch probe = agent(FN, {}, FN);  // its deep research fails: the summary stays the searches'
    probe.search_details();
    return int(cp_len(py_strip(probe._combine_detail().first)));
  }
};

// Just the short company name is given here. Without a full name the run must end before its first
// step: a default result, no progress message and no request of any kind at the server.
TEST_F(DigTest, EmptyFullNameDoesNothing) {
  AgentSearch a = agent(S("华锐"));
  EXPECT_EQ(a.search_details(), Research());
  EXPECT_TRUE(progress.isEmpty());
  EXPECT_EQ(ds.count(), 0);
}

// Each case is checked twice: the requests that reached the server, in any order, and detail_log,
// whose order must follow the query list.
TEST_F(DigTest, QueryLists) {
  struct Case {
    const char* name;
    const char* view_mode;
    const char* exhibition;  // nullptr: not set
    bool dynamic_only;
    QString ai_answer;
    QStringList expected;
    int per_query;
    const char* environment;
  };
  // Of these four lines, 华锐 张总 法人 is the one expected to join the list. The others cover a
  // two-letter line, a quoted line with blanks around it, and a plausible line that comes after
  // the accepted one. In industry mode none of the four is added.
  const QString ai = S("ab\n  \"华锐精密机械有限公司\" 招聘  \n华锐 张总 法人\n华锐 融资");
  const std::vector<Case> cases = {
      {"project_one_ai_query", "project", nullptr, false, ai, fixed() << S("华锐 张总 法人"), 2, "国内模式"},
      {"industry_fills_with_fixed", "industry", "越南机床展", false, ai,
       fixed(false, true, S("越南"), S("越南机床展")), 2, "出海模式，目标地：越南"},
      {"dynamic_only", "project", "  ", true, ai, fixed(true) << S("华锐 张总 法人"), 3, "国内模式"},
      {"no_place_in_show", "industry", "国际五金展", false, QString(),
       fixed(false, true, S("全国"), S("国际五金展")), 2, "出海模式，目标地：全国"},
      // The gateway's failure text gives no AI query.
      {"gateway_failure", "project", "上海机床展", true, QString(), fixed(true), 4, "国内模式"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ds.requests();
    // The server keeps its requests across the cases, so the count taken here marks where this
    // case's own searches begin.
    const int before = int(ds.requests(test::SEARCH).size());
    CONFIG.set("view_mode", c.view_mode);
    // A missing setting and a blank one are separate cases, so nullptr erases the key instead of
    // storing an empty value.
    if (c.exhibition) CONFIG.set("current_exhibition", c.exhibition); else CONFIG.erase("current_exhibition");
    if (!c.ai_answer.isEmpty()) ds.push_for("", test::DIG_QUERIES, test::chat_reply(c.ai_answer.toStdString()));
    ds.push_for("", test::DEEP, test::chat_reply("深度答案"));
    AgentSearch a = agent(FN, {}, FN, c.dynamic_only);
    a.search_details();
    QStringList asked_now;
    const auto all = searched();
    for (std::size_t i = std::size_t(before); i < all.size(); ++i) {
      asked_now << all[i].first;
      // The number of results asked for shrinks as the list grows: the dynamic_only list asks for
      // 4 each on its own, but for 3 each once one AI query has joined it.
      EXPECT_EQ(all[i].second, c.per_query);
    }
    EXPECT_EQ(sorted(asked_now), sorted(c.expected));
    QStringList logged;
    for (const auto& e : a.detail_log) logged << e.query;
    EXPECT_EQ(logged, c.expected);  // in order, the fixed queries first
    const auto reqs = ds.requests(test::CHAT);
    // Prompts of earlier cases are still in the list. Overwriting on each match leaves the last
    // one, which belongs to the current case.
    std::string dig_prompt;
    for (const auto& r : reqs)
      if (r.prompt.find(test::DIG_QUERIES) != std::string::npos) dig_prompt = r.prompt;
    EXPECT_NE(dig_prompt.find(std::string("当前环境：") + c.environment + "。"), std::string::npos);
  }
  const ojson body = body_of(test::DIG_QUERIES);
  EXPECT_EQ(body["max_tokens"], 150);
  EXPECT_EQ(body["temperature"], 0.2);
}

// The show query carries the year of the run's Beijing date.
TEST_F(DigTest, ShowQueryYearFollowsTheClock) {
  // Plays the site whose Date header sets the program's clock. A date five years ahead makes a
  // query built from the machine's own clock visibly wrong.
  test::LoopbackServer clock_site;
  const QDateTime later = QDateTime::currentDateTimeUtc().addYears(5);
  clock_site.http().Get("/", [later](const httplib::Request&, httplib::Response& res) {
    // The C locale keeps the day and month names in English, as an HTTP date requires, whatever
    // language the machine uses.
    res.set_header("Date", QLocale::c().toString(later, "ddd, dd MMM yyyy HH:mm:ss 'GMT'").toStdString());
    res.set_content("ok", "text/plain");
  });
  clock_site.start();
  CONFIG.set("network_probe_url", (clock_site.base_url() + "/").toStdString());
  sync_network_time();
  // Read after the sync and kept, because the offset is gone again by the time the query is
  // compared.
  const int year = get_beijing_time().date().year();
  // Proves that the shift took effect, as the last check would also pass with an unshifted clock.
  // Four years rather than five, since around New Year the machine's local date can already be in
  // the next year while the shifted Beijing date is not.
  ASSERT_GE(year, QDate::currentDate().year() + 4);
  AgentSearch a = agent(FN, {}, FN);
  a.search_details();
  // The offset outlives this test's objects, so leaving it set would put later tests five years
  // ahead.
  _reset_time_offset();
  // Index 5 is the show query's place in the default fixed list; detail_log keeps that order, so
  // inserting a query before it moves this index.
  EXPECT_EQ(a.detail_log.at(5).query, S("机床展 %1 展期 分馆 展位图").arg(year));
}

// The cases sit on both sides of each threshold: 1200 characters skip the deep request and 1199
// ask for it; with a deep answer, 600 are still appended to it and 599 are dropped.
TEST_F(DigTest, LocalEvidenceOrDeepResearch) {
  const int base = base_summary_length();
  struct Case {
    const char* name;
    int local;               // trimmed length of the local evidence
    int trailing_blanks;     // after the last hit, kept in the evidence, not counted
    std::optional<std::string> deep;  // none: the gateway fails
    const char* label;
    int deep_requests;
  };
  const std::vector<Case> cases = {
      {"rich_local_goes_direct", 1200, 0, std::string("深度答案"), "多源检索", 0},
      {"just_short_asks_deep", 1199, 0, std::string("深度答案"), "官方全家桶 + 本地检索", 1},
      {"combined_from_600", 600, 0, std::string("深度答案"), "官方全家桶 + 本地检索", 1},
      {"deep_alone_below_600", 599, 0, std::string("深度答案"), "DeepSeek 官方全家桶", 1},
      {"cut_at_8000_untrimmed", 700, 9000, std::string("深度答案"), "官方全家桶 + 本地检索", 1},
      {"refused_deep_is_the_no_news_text", 599, 0, std::string("答案被系统拦截"), "DeepSeek 官方全家桶", 1},
      {"empty_deep_is_the_no_news_text", 700, 0, std::string(""), "官方全家桶 + 本地检索", 1},
      {"failed_deep_keeps_local", 700, 0, std::nullopt, "多源检索", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Messages pile up over the cases, and one left from an earlier case would satisfy reported()
    // below.
    progress.clear();
    // The last query gets the padded hit, so trailing blanks end the evidence.
    hits(fixed().first(), {});
    const QString pad = QString(c.trailing_blanks, QLatin1Char(' '));
    // Padding by the missing difference gives the exact length: with a base of 250, say, a case of
    // 599 gets 349 letters. The base must therefore stay below the smallest case.
    hits(fixed().last(), {{"登记", "https://a.example.cn/" + pad.toStdString(), std::string(c.local - base, 'a')}});
    // Scripted just for the cases that will ask, so that no unused reply waits in the queue for a
    // later case.
    if (c.deep && c.deep_requests) ds.push_for("", test::DEEP, test::chat_reply(*c.deep));
    const int before = asked(test::DEEP);
    AgentSearch a = agent(FN, {}, FN);
    const auto [text, label] = a.search_details();
    const auto [summary, first] = a._combine_detail();
    EXPECT_FALSE(a.research_failed());
    // Guards the padding arithmetic. If the entry format changed, the lengths would miss the
    // thresholds and the label checks below would mislead.
    ASSERT_EQ(cp_len(py_strip(summary)), c.local);
    EXPECT_EQ(label, S(c.label));
    EXPECT_EQ(asked(test::DEEP) - before, c.deep_requests);
    // The deep text the result should carry: the answer itself, or NO_NEWS for an empty or blocked
    // one. A failed gateway leaves it empty, and the last branch below does not read it.
    const QString deep = c.deep ? (c.deep->empty() || c.deep->find("系统拦截") != std::string::npos
                                       ? NO_NEWS : QString::fromStdString(*c.deep))
                                : QString();
    // Two outcomes share this label, and the request count tells them apart. Evidence that went
    // straight through carries the heading about tracing sources, while evidence left over after a
    // failed deep request is returned bare.
    if (label == S("多源检索") && c.deep_requests == 0) {
      EXPECT_EQ(text, S("【本轮抓取到的原始资料｜报告必须逐条溯源、禁止编造】\n\n") + summary);
      EXPECT_TRUE(reported(S("📚 资料已抓回")));
    } else if (label == S("官方全家桶 + 本地检索")) {
      // The choice of branch uses the trimmed length, but the cut works on the untrimmed text.
      // With 700 counted characters and 9000 blanks, the evidence passes as 700 long and is then
      // cut to 8000, blanks included.
      EXPECT_EQ(text, deep + S("\n\n━━━━━━━━━━━━━━━━━━━━\n\n【原始资料补充】\n\n") + cp_left(summary, 8000));
    } else if (label == S("DeepSeek 官方全家桶")) {
      EXPECT_EQ(text, deep);
    } else {
      EXPECT_EQ(text, summary);
    }
  }
  const ojson body = body_of(test::DEEP);
  EXPECT_EQ(body["model"], "deepseek-reasoner");
  EXPECT_EQ(body["thinking"]["type"], "enabled");
  EXPECT_FALSE(body.contains("tools"));  // the prompt names the tools but not the trigger words
  const std::string prompt = prompt_of(test::DEEP);
  EXPECT_NE(prompt.find("参考搜索词：" + fixed().join(S("、")).toStdString()), std::string::npos);
}

// In the first case 启信 comes before 企查 in query order, yet the pages of qcc and tianyancha are
// fetched, plus one from outside the registries: three pages from six hits. Without a registry
// hit, two of the three others are fetched, ranked by site and not by query order.
TEST_F(DigTest, PagesRegistryFirst) {
  struct Case {
    const char* name;
    std::vector<WebHit> web;  // one hit a query, in query order
    QStringList fetched;
  };
  const std::vector<Case> cases = {
      {"five_registry_one_other",
       {{"1", "https://www.zhipin.com/job/1", "招聘"}, {"2", "https://www.qixin.com/c/1", "启信"},
        {"3", "https://www.qcc.com/firm/1", "企查"}, {"4", "https://www.tianyancha.com/c/1", "天眼"},
        {"5", "https://www.gsxt.gov.cn/c/1", "公示"}, {"6", "https://shuidi.cn/c/1", "水滴"}},
       {"https://www.qcc.com/firm/1", "https://www.tianyancha.com/c/1", "https://www.zhipin.com/job/1"}},
      {"no_registry_rank_order",
       {{"1", "https://hr.example.cn/about", "官网"}, {"2", "https://www.51job.com/j/1", "招聘"},
        {"3", "https://www.ccgp.gov.cn/c/1", "采购"}},
       {"https://www.ccgp.gov.cn/c/1", "https://www.51job.com/j/1"}},
      {"one_per_host_and_hostless_ignored",
       {{"1", "https://www.qcc.com/firm/1", "企查 来源：https:///nohost 来源：ftp:"},
        {"2", "https://qcc.com/firm/2", "又一个"}},
       {"https://www.qcc.com/firm/1"}},
      {"safety_entry_still_counts",
       {{"1", "https://www.qcc.com/firm/9", "<ds_safety>"}, {"2", "https://hr.example.cn/", "官网"}},
       {"https://hr.example.cn/", "https://www.qcc.com/firm/9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    progress.clear();
    const int before = ds.count(test::FETCH);
    // Every fixed query is scripted again, with an empty list where the case has no hit; otherwise
    // hits of the previous case would still be served.
    for (int i = 0; i < fixed().size(); ++i)
      hits(fixed()[i], i < int(c.web.size()) ? std::vector<WebHit>{c.web[std::size_t(i)]} : std::vector<WebHit>{});
    AgentSearch a = agent(FN, {}, FN);
    a.search_details();
    QStringList got;
    const auto reqs = ds.requests(test::FETCH);
    for (std::size_t i = std::size_t(before); i < reqs.size(); ++i)
      got << QString::fromStdString(nlohmann::json::parse(reqs[i].body)["url"].get<std::string>());
    EXPECT_EQ(sorted(got), sorted(c.fetched));
    EXPECT_TRUE(reported(S("📖 正在抓取 %1 个网页全文...").arg(c.fetched.size())));
    if (QString(c.name) == "safety_entry_still_counts") {
      // A refused text is kept out of the summary, although the address of the same entry was good
      // enough to fetch.
      EXPECT_FALSE(a._combine_detail().first.contains(S("<ds_safety>")));
    }
  }
}

TEST_F(DigTest, FetchedPagesStandBeforeTheSummary) {
  hits(fixed()[0], {{"企查", "https://www.qcc.com/firm/1", "登记"}, {"短", "https://short.example.cn/", "短页"}});
  // Longer than the 2500 characters a page may contribute, so the expected text below also pins
  // the cut.
  page("https://www.qcc.com/firm/1", QString(3000, QLatin1Char('r')));
  page("https://short.example.cn/", QString(150, QLatin1Char('s')));  // 150 characters are too few
  ds.push_for("", test::DEEP, test::chat_reply("深度答案"));
  AgentSearch a = agent(FN, {}, FN);
  const auto [text, label] = a.search_details();
  ASSERT_EQ(a.pages_fetched.size(), 1u);
  // The page has no title here, so its address stands in the heading as well. The 2500 characters
  // of body alone exceed the 1200 that make evidence rich.
  const QString local = S("【网页全文抓取（1 个页面）】\n\n━━━ 网页1：https://www.qcc.com/firm/1 ━━━\nURL：https://www.qcc.com/firm/1\n正文：\n") +
                        QString(2500, QLatin1Char('r')) + S("\n\n━━━━━━━━━━━━━━━━━━━━\n\n【搜索摘要】\n\n") +
                        a._combine_detail().first;
  // The page makes the evidence rich: it goes straight to the report.
  EXPECT_EQ(text, S("【本轮抓取到的原始资料｜报告必须逐条溯源、禁止编造】\n\n") + local);
  EXPECT_EQ(label, S("多源检索"));
  EXPECT_EQ(asked(test::DEEP), 0);
}

TEST_F(DigTest, HangingPageEndsAtItsTimeOut) {
  Timings t = timings();
  t.research_page_timeout = 300ms;
  // Far above the limit for a single page, so it must be the 300 ms that end the wait and not the
  // total.
  t.research_pages_total = 10000ms;
  set_timings(t);
  hits(fixed()[0], {{"企查", "https://www.qcc.com/firm/1", "登记"}});
  test::ScriptedReply held;
  // Nothing in this test releases the reply, so the fetch can end just by its own time limit. The
  // hit alone is short evidence, which leads to the deep answer standing alone.
  held.hang = true;
  ds.push(test::FETCH, held);
  ds.push_for("", test::DEEP, test::chat_reply("深度答案"));
  AgentSearch a = agent(FN, {}, FN);
  const auto [text, label] = a.search_details();
  EXPECT_TRUE(a.pages_fetched.empty());
  EXPECT_EQ(label, S("DeepSeek 官方全家桶"));
  EXPECT_EQ(text, S("深度答案"));
}

// Stops: during the searches no page is fetched; after the deep request a usable answer is
// handed on, a failure text never.
struct StopCase {
  const char* name;
  bool during_search;               // else after the deep request
  std::optional<std::string> deep;  // none: the gateway fails
  bool first_query_hits;
  const char* label;
  bool text_is_deep;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name; without it
// a failure would show the raw bytes of the struct.
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class DigStopTest : public DigTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(DigStopTest, AStopReturnsWhatWasGathered) {
  const StopCase& c = GetParam();
  // Hit and page together must stay under 1200 characters, or the run would skip the deep request
  // that some cases wait for. The page's 200 characters are still enough for it to be kept.
  const std::string hit = std::string(100, 'a');
  hits(fixed()[0], c.first_query_hits ? std::vector<WebHit>{{"企查", "https://www.qcc.com/firm/1", hit}}
                                      : std::vector<WebHit>{});
  page("https://www.qcc.com/firm/1", QString(200, QLatin1Char('r')));
  test::ScriptedReply held = c.deep ? test::chat_reply(*c.deep) : test::json_reply(500, "{}");
  if (c.during_search) {
    // Whichever query it answers, the first query's entry comes out the same.
    held = test::json_reply(200, c.first_query_hits
                                     ? R"({"data":[{"title":"企查","url":"https://www.qcc.com/firm/1","content":")" + hit + R"("}]})"
                                     : R"({"data":[]})");
    held.hang = true;
    ds.push(test::SEARCH, held);
  } else {
    held.hang = true;
    ds.push_for("", test::DEEP, held);
  }
  Research r;
  bool failed = false;
  // The agent lives on the worker's stack, and this pointer lets the test thread reach it for
  // stop(). The worker clears it before the agent is destroyed.
  std::atomic<AgentSearch*> live{nullptr};
  std::thread worker([&] {
    AgentSearch a = agent(FN, {}, FN);
    live = &a;
    r = a.search_details();
    live = nullptr;
    failed = a.research_failed();
  });
  if (c.during_search)
    while (ds.count(test::SEARCH) < 1) std::this_thread::yield();
  else
    while (asked(test::DEEP) < 1) std::this_thread::yield();
  while (!live.load()) std::this_thread::yield();
  // The held request keeps the worker inside search_details(), so the pointer is still set. The
  // stop has to precede release(), or the reply could arrive first and the run would end normally.
  live.load()->stop();
  ds.release();
  worker.join();
  EXPECT_EQ(r.second, S(c.label));
  EXPECT_FALSE(r.first.contains(S("【AI服务繁忙】")));
  if (c.during_search) {
    EXPECT_EQ(ds.count(test::FETCH), 0);  // nothing fetched after the stop
    EXPECT_EQ(asked(test::DEEP), 0);
  }
  // Research counts as failed by what was gathered, not by the stop: with a hit in hand a stopped
  // run is no failure.
  EXPECT_EQ(failed, !c.first_query_hits);
  if (!c.first_query_hits) {
    // Nothing gathered before the stop: no research, not the lines of the misses.
    EXPECT_EQ(r, Research());
  } else if (c.text_is_deep) {
    EXPECT_EQ(r.first, S("深度答案"));
  } else {
    EXPECT_TRUE(r.first.contains(S("【搜索词：") + fixed()[0])) << r.first.left(200).toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DigStopTest,
    // The stop ends the held request itself: what it would have brought is not waited for.
    ::testing::Values(StopCase{"during_search_first_missed", true, std::string("深度答案"), false, "", false},
                      StopCase{"during_deep_the_held_answer_is_cut", false, std::string("深度答案"), true, "多源检索", false},
                      StopCase{"after_failed_deep", false, std::nullopt, true, "多源检索", false}),
    [](const ::testing::TestParamInfo<StopCase>& i) { return std::string(i.param.name); });

// Every entry holds a refused answer and the deep research fails: nothing at all.
TEST_F(DigTest, NothingUsableGivesTheEmptyResult) {
  for (const QString& q : fixed()) hits(q, {{"x", "https://hr.example.cn/", "<ds_safety>"}});
  AgentSearch a = agent(FN, {}, FN);
  EXPECT_EQ(a.search_details(), Research());
  EXPECT_TRUE(a.research_failed());
  EXPECT_EQ(a._combine_detail(), (std::pair<QString, QString>()));
}

// Searches that missed or failed and a deep research that failed are a failed research:
// an empty result, never the lines of the misses; any answer or hit is research.
TEST_F(DigTest, NoHitAndNoAnswerIsAFailedResearch) {
  const struct {
    const char* name;
    bool searches_fail;  // else they find nothing
    bool one_hit;
    bool deep_answers;
    bool failed;
  } cases[] = {
      {"nothing found, vendor fails", false, false, false, true},
      {"one hit, vendor fails", false, true, false, false},
      // From here on the search tool fails.
      {"searches and vendor fail", true, false, false, true},
      {"searches fail, vendor answers", true, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the hit that an earlier case may have left on a query.
    for (const QString& q : fixed()) hits(q, {});
    if (c.one_hit) hits(fixed()[1], {{"扩产", "https://news.example.cn/1", "华锐新建二期"}});
    // A default reply stays in force for the cases that follow, which is why the failing searches
    // come last in the table.
    if (c.searches_fail) ds.set_default(test::SEARCH, test::json_reply(500, "{}"));
    if (c.deep_answers) ds.push_for("", test::DEEP, test::chat_reply("深度答案"));
    // A new capture for each case, so that the failure line of an earlier one is not found again.
    test::LogCapture log;
    AgentSearch a = agent(FN, {}, FN);
    const Research r = a.search_details();
    EXPECT_EQ(a.research_failed(), c.failed);
    EXPECT_EQ(r.first.isEmpty(), c.failed);
    EXPECT_EQ(log.contains(S("[深挖失败] ")), c.failed);
    if (c.one_hit) {
      EXPECT_TRUE(r.first.contains(S("华锐新建二期")));
    }
    if (c.deep_answers) {
      // With every search failed there is too little local text to append, so the deep answer
      // stands alone under its own label.
      EXPECT_EQ(r, (Research{S("深度答案"), S("DeepSeek 官方全家桶")}));
    }
  }
}

}  // namespace
}  // namespace vm
