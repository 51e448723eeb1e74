// Web evidence: one search, the budgeted parallel search and the profile field reader.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "ai/ai_gateway.h"
#include "core/timings.h"
#include "ai/web_search.h"
#include "support/fake_ai_vendors.h"
#include "support/log_capture.h"
#include "support/work_folder.h"

namespace vm {
namespace {

using namespace std::chrono_literals;
const std::string SEARCH_PATH = "/v1/tools/search";

class SearchTest : public test::WorkFolderTest {
 protected:
  void SetUp() override {
    Timings t;
    t.web_search_timeout = 2000ms;
    set_timings(t);
    ds.start();
    CONFIG.set("deepseek_api_key", "sk-search-key-00001111");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
  }
  void TearDown() override {
    ds.stop();
    set_timings(Timings{});
  }
  test::FakeVendor ds;
};

TEST_F(SearchTest, OneSearchAsEvidenceBlocks) {
  struct Case {
    const char* name;
    test::ScriptedReply reply;
    int count;
    QString expected;
    const char* log_part;
    bool failed = false;  // the search failed rather than found nothing
  };
  const std::vector<Case> cases = {
      {"two_blocks",
       test::json_reply(200, R"({"data":[{"title":"甲","content":"内容甲","url":"https://a.cn/1"},
                                         {"title":"乙","snippet":"摘要乙","content":"","url":"https://b.cn/2"}]})"),
       10, "【甲】\n内容甲\n来源：https://a.cn/1\n\n【乙】\n摘要乙\n来源：https://b.cn/2", nullptr},
      {"results_when_data_empty",
       test::json_reply(200, R"({"data":[],"results":[{"title":"T","content":"C","url":"https://c.cn"}]})"), 10,
       "【T】\nC\n来源：https://c.cn", nullptr},
      {"junk_and_empty_hits_skipped_within_count",
       test::json_reply(200, R"({"data":[{"title":"知乎","content":"x","url":"https://www.zhihu.com/q"},
                                         {"title":"","content":"","url":"https://d.cn"},
                                         {"title":"好","content":"正文","url":"https://e.cn"},
                                         {"title":"第四","content":"不看","url":"https://f.cn"}]})"),
       3, "【好】\n正文\n来源：https://e.cn", nullptr},
      {"hit_without_url", test::json_reply(200, R"({"data":[{"title":"无址","content":"x"}]})"), 10, "", nullptr},
      {"status_not_200", test::json_reply(500, R"({"data":[{"title":"x","content":"y","url":"https://g.cn"}]})"),
       10, "", nullptr, true},
      {"rate_limited", test::json_reply(429, R"({"error":"slow down"})"), 10, "", nullptr, true},
      {"not_json", test::json_reply(200, "<html>"), 10, "", "[DeepSeek官方搜索异常] ", true},
      {"wrong_shape", test::json_reply(200, R"({"data":"text"})"), 10, "", "[DeepSeek官方搜索异常] ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ds.push(SEARCH_PATH, c.reply);
    test::LogCapture log;
    const WebSearchReply r = search_deepseek_reply(QStringLiteral("某公司"), c.count);
    EXPECT_EQ(r.text, c.expected);
    EXPECT_EQ(r.failed, c.failed);
    EXPECT_EQ(r.error.isEmpty(), !c.failed) << r.error.toStdString();
    if (c.log_part) {
      EXPECT_TRUE(log.contains(c.log_part));
    } else {
      EXPECT_TRUE(log.lines().isEmpty());
    }
  }
  EXPECT_EQ(ds.requests(SEARCH_PATH).at(2).body, R"({"query":"某公司","max_results":3})");
  CONFIG.set("deepseek_api_key", "");
  const int before = ds.count();
  EXPECT_EQ(_search_deepseek(QStringLiteral("x")), QString());
  EXPECT_TRUE(search_deepseek_reply(QStringLiteral("x")).failed);  // no key: no search at all
  EXPECT_EQ(ds.count(), before);
}

// Answers as many pages as were asked for, after a pause that grows with the query's digit.
test::ScriptedReply pages_as_asked() {
  test::ScriptedReply r;
  r.body_fn = [](const httplib::Request& req) {
    const ojson b = ojson::parse(req.body);
    const std::string q = b["query"];
    if (q.find("空") != std::string::npos) return std::string(R"({"data":[]})");
    if (!q.empty() && q.back() >= '0' && q.back() <= '9')
      std::this_thread::sleep_for(std::chrono::milliseconds(10 * (9 - (q.back() - '0'))));
    ojson hits = ojson::array();
    for (int i = 0; i < b["max_results"].get<int>(); ++i)
      hits.push_back({{"title", q}, {"content", "c"}, {"url", "https://site" + std::to_string(i) + ".cn"}});
    return ojson{{"data", hits}}.dump();
  };
  return r;
}

std::vector<QString> numbered(int n) {
  std::vector<QString> q;
  for (int i = 0; i < n; ++i) q.push_back(QStringLiteral("查询%1").arg(i % 10));
  for (int i = 0; i < n; ++i) q[i] = QStringLiteral("q%1-").arg(i) + q[i];
  return q;
}

TEST_F(SearchTest, BudgetDecidesQueriesAndPages) {
  ds.set_default(SEARCH_PATH, pages_as_asked());
  struct Case {
    int queries;
    int count;
    std::optional<double> budget;
    int run;
    int per_query;
    const char* budget_line;
  };
  const std::vector<Case> cases = {
      {5, 10, 18.0, 5, 3, "[搜索预算] 5 条查询 × 每条最多 3 条 = 上限 15 条（预算 18）"},
      {2, 10, 18.0, 2, 9, "[搜索预算] 2 条查询 × 每条最多 9 条 = 上限 18 条（预算 18）"},
      {1, 10, 18.0, 1, 10, "[搜索预算] 1 条查询 × 每条最多 10 条 = 上限 10 条（预算 18）"},
      {20, 10, 18.0, 18, 1, "[搜索预算] 18 条查询 × 每条最多 1 条 = 上限 18 条（预算 18；2 条查询因预算不足未发起）"},
      {2, 3, 10.0, 2, 3, "[搜索预算] 2 条查询 × 每条最多 3 条 = 上限 6 条（预算 10）"},
      {2, 0, 10.0, 2, 1, "[搜索预算] 2 条查询 × 每条最多 1 条 = 上限 2 条（预算 10）"},
      {3, 4, 0.0, 3, 4, nullptr},
      {3, 4, -5.0, 3, 4, nullptr},
      {3, 4, 7.5, 3, 4, nullptr},
      {3, 4, std::nullopt, 3, 4, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.queries << " queries, count " << c.count << ", budget "
                                    << (c.budget ? *c.budget : -999));
    const int before = ds.count(SEARCH_PATH);
    test::LogCapture log;
    const std::vector<QString> queries = numbered(c.queries);
    const SearchResults r = search_web_parallel(queries, c.count, c.budget);
    ASSERT_EQ(int(r.size()), c.run);
    EXPECT_EQ(ds.count(SEARCH_PATH) - before, c.run);
    for (int i = 0; i < c.run; ++i) {
      EXPECT_EQ(r[i].first, queries[i]);  // query order, whatever finished first
      EXPECT_EQ(r[i].second.source, "DeepSeek原生");
      EXPECT_EQ(r[i].second.text.count(QStringLiteral("来源：")), c.per_query);
    }
    if (c.budget_line) {
      EXPECT_TRUE(log.contains(QString::fromUtf8(c.budget_line))) << log.lines().join("\n").toStdString();
      EXPECT_TRUE(log.contains(QStringLiteral("[搜索预算] 「%1」实得 %2 条").arg(queries[0]).arg(c.per_query)));
    } else {
      EXPECT_FALSE(log.contains("[搜索预算]"));
    }
  }
}

TEST_F(SearchTest, MissesDuplicatesAndLongQueries) {
  ds.set_default(SEARCH_PATH, pages_as_asked());
  const QString long_query = QStringLiteral("这是一条非常非常长的查询文字用来检查日志里只显示前二十四个字符的情况");
  test::LogCapture log;
  const SearchResults r = search_web_parallel({"甲1", "空的", "甲1", long_query}, 10, 18.0);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].first, "甲1");
  EXPECT_EQ(r[1].first, "空的");
  EXPECT_EQ(r[1].second, (SearchHit{QString(), "未命中"}));
  EXPECT_EQ(r[2].first, long_query);
  EXPECT_EQ(ds.count(SEARCH_PATH), 4);
  EXPECT_TRUE(log.contains("[搜索预算] 「空的」实得 0 条"));
  EXPECT_TRUE(log.contains(QStringLiteral("[搜索预算] 「") + long_query.left(24) + "」实得 4 条"));
  EXPECT_TRUE(search_web_parallel({}).empty());
  ASSERT_NE(find_hit(r, "空的"), nullptr);
  EXPECT_EQ(find_hit(r, "没有"), nullptr);
}

// A search that failed is told apart from one that found nothing.
TEST_F(SearchTest, FailedSearchesAreNoMisses) {
  ds.set_default(SEARCH_PATH, test::json_reply(500, R"({"error":"down"})"));
  ds.push(SEARCH_PATH, test::json_reply(200, R"({"data":[]})"));
  const SearchResults r = search_web_parallel({"甲"}, 10, 18.0);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].second, (SearchHit{QString(), "未命中", false}));
  const SearchResults down = search_web_parallel({"乙", "丙"}, 10, 18.0);
  ASSERT_EQ(down.size(), 2u);
  for (const auto& [q, hit] : down) EXPECT_EQ(hit, (SearchHit{QString(), "未命中", true})) << q.toStdString();
}

TEST_F(SearchTest, HangingServiceIsBoundedBySearchTimeout) {
  Timings t = timings();
  t.web_search_timeout = 300ms;
  set_timings(t);
  test::ScriptedReply hang;
  hang.hang = true;
  ds.set_default(SEARCH_PATH, hang);
  QElapsedTimer clock;
  clock.start();
  const SearchResults r = search_web_parallel({"a", "b", "c", "d"}, 10, 18.0);
  // Four searches on three threads: two rounds of the time-out at most.
  EXPECT_LT(clock.elapsed(), 1500);
  ASSERT_EQ(r.size(), 4u);
  for (const auto& [q, hit] : r) EXPECT_EQ(hit.source, "未命中");
  ds.release();
}

TEST(ProfilePick, LabelledValues) {
  const std::vector<std::tuple<QString, QString, QString>> cases = {
      {"主营：数控机床、激光切割机\n规模=员工300人", "主营", "数控机床、激光切割机"},
      {"主营=数控机床\n规模=未知", "规模", ""},
      {"出海=《东南亚》", "出海", "东南亚"},
      {"主营：\n规模=员工300人", "主营", "规模=员工300人"},
      {"往届参展 ＝ \"2023 广交会\" ", "往届参展", "2023 广交会"},
      {"没有这个字段", "主营", ""},
      {"主营: -", "主营", ""},
      {"主营=" + QString(80, QChar(u'机')), "主营", QString(60, QChar(u'机'))},
  };
  for (const auto& [res, key, expected] : cases) EXPECT_EQ(_pick(res, key), expected) << res.toStdString();
}


TEST(SearchPageCount, SourceLinesAtLineStarts) {
  const std::vector<std::pair<const char*, int>> cases = {
      {"", 0},
      {"来源：https://a.cn", 1},
      {"【甲】\n正文\n来源：https://a.cn\n\n【乙】\n来源：https://b.cn\n", 2},
      {" 来源：https://a.cn", 0},          // indented
      {"来源:https://a.cn", 0},            // ASCII colon
      {"正文 来源：https://a.cn", 0},       // inside a line
      {"a\r来源：x\r\n来源：y\x0b来源：z\u2028来源：w\x1c来源：v", 5},
  };
  for (const auto& [text, n] : cases) EXPECT_EQ(_count_search_pages(QString::fromUtf8(text)), n) << text;
}

}  // namespace
}  // namespace vm
