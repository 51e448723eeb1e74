// The model's tool calls: searches, tool answers, the closing request and the junk filter.
#include <gtest/gtest.h>

#include <thread>

#include "ai/ai_gateway.h"
#include "ai/ai_tools.h"
#include "core/timings.h"
#include "support/fake_ai_vendors.h"
#include "support/log_capture.h"
#include "support/work_folder.h"

namespace vm {
namespace {

using namespace std::chrono_literals;
using test::FakeVendor;

const std::string DS_PATH = "/chat/completions";
const std::string SEARCH_PATH = "/v1/tools/search";

ojson tool_call(const std::string& id, const std::string& name, const std::string& args) {
  return ojson{{"id", id}, {"type", "function"}, {"function", {{"name", name}, {"arguments", args}}}};
}

test::ScriptedReply tool_call_reply(const ojson& calls, const std::string& content = "") {
  ojson msg = {{"role", "assistant"}, {"content", content}, {"tool_calls", calls}, {"reasoning_content", "先搜"}};
  return test::json_reply(200, ojson{{"choices", ojson::array({{{"message", msg}}})}}.dump());
}

class ToolsTest : public test::WorkFolderTest {
 protected:
  void SetUp() override {
    Timings t;
    t.ds_error_pause = 5ms;
    t.tool_search_timeout = 2000ms;
    set_timings(t);
    ds.start();
    CONFIG.set("deepseek_api_key", "sk-tools-key-0000111122223333");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
  }
  void TearDown() override { set_timings(Timings{}); }
  FakeVendor ds;
};

TEST_F(ToolsTest, SearchCallsRunInOrderThenOneClosingRequest) {
  ds.push(DS_PATH, tool_call_reply(ojson::array({tool_call("c1", "deepseek_web_search", R"({"query":"某公司 展会"})"),
                                                  tool_call("c2", "deepseek_read_url", R"({"url":"https://x.cn"})"),
                                                  tool_call("c3", "deepseek_web_search", "not json")}),
                                   "这段文字不用"));
  ds.push(SEARCH_PATH, test::json_reply(200, R"({"data":[{"title":"标题一","content":"内容一","url":"https://a.cn"},
                                                          {"title":"标题二","content":"内容二"}]})"));
  ds.push(SEARCH_PATH, test::json_reply(401, R"({"error":"unauthorized"})"));
  ds.push(DS_PATH, test::chat_reply("最终答案", "最终推理"));
  ojson messages = ojson::array({ojson{{"role", "user"}, {"content", "请联网搜索某公司"}}});
  test::LogCapture log;
  DsCallOptions opt;
  opt.return_reasoning = true;
  const DsReply r = _ds_call(messages, opt);
  EXPECT_EQ(r, (DsReply{"最终答案", "最终推理"}));

  EXPECT_TRUE(log.contains("[DS全家桶] 模型请求调用工具: ['deepseek_web_search', 'deepseek_read_url', "
                           "'deepseek_web_search']"));
  EXPECT_TRUE(log.contains("[DS全家桶] 正在真实联网搜索: 某公司 展会"));
  const auto searches = ds.requests(SEARCH_PATH);
  ASSERT_EQ(searches.size(), 2u);
  EXPECT_EQ(searches[0].body, R"({"query":"某公司 展会","max_results":5})");
  EXPECT_EQ(searches[1].body, R"({"query":"","max_results":5})");
  EXPECT_EQ(searches[0].header("Authorization"), "Bearer sk-tools-key-0000111122223333");

  // The caller's list now holds the model's message and one tool message per call.
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(messages[1]["tool_calls"].size(), 3u);
  EXPECT_EQ(messages[1]["reasoning_content"], "先搜");
  const std::vector<std::pair<std::string, std::string>> tool_msgs = {
      {"c1", "标题: 标题一\n摘要: 内容一\n网址: https://a.cn\n\n标题: 标题二\n摘要: 内容二\n网址: "},
      {"c2", "搜索失败"},
      {"c3", "搜索接口异常: HTTP 401"},
  };
  for (size_t i = 0; i < tool_msgs.size(); ++i) {
    const ojson& m = messages[i + 2];
    EXPECT_EQ(m.dump(), ojson({{"role", "tool"}, {"tool_call_id", tool_msgs[i].first},
                               {"content", tool_msgs[i].second}}).dump());
  }

  // The closing request: the first body plus the closing instruction, tools still offered.
  const auto chats = ds.requests(DS_PATH);
  ASSERT_EQ(chats.size(), 2u);
  const ojson second = ojson::parse(chats[1].body);
  EXPECT_TRUE(second.contains("tools"));
  ASSERT_EQ(second["messages"].size(), 6u);
  EXPECT_EQ(second["messages"][5]["role"], "system");
  EXPECT_EQ(second["messages"][5]["content"], ds_second_round_instruction().toStdString());
  EXPECT_EQ(ds_second_round_instruction().count('\n'), 7);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(second["messages"][i], messages[i]);
}

TEST_F(ToolsTest, SearchAnswerShapes) {
  struct Case {
    const char* name;
    test::ScriptedReply reply;
    std::string expected_prefix;
    bool exact;
  };
  const std::vector<Case> cases = {
      {"results_when_data_empty",
       test::json_reply(200, R"({"data":[],"results":[{"title":"T","content":"C","url":"U"}]})"),
       "标题: T\n摘要: C\n网址: U", true},
      {"no_hits", test::json_reply(200, R"({"data":[],"results":[]})"), "搜索引擎返回了0条结果。", true},
      // A refused or failed search is a failure the model is told, never "no hits".
      {"refused", test::json_reply(401, R"({"error":"bad"})"), "搜索接口异常: HTTP 401", true},
      {"server_error", test::json_reply(500, R"({"error":"boom"})"), "搜索接口异常: HTTP 500", true},
      {"rate_limited", test::json_reply(429, R"({"data":[]})"), "搜索接口异常: HTTP 429", true},
      {"not_json", test::json_reply(200, "<html>"), "搜索接口异常: ", false},
      {"hits_not_a_list", test::json_reply(200, R"({"data":{"title":"x"}})"), "搜索接口异常: ", false},
      {"hit_without_title", test::json_reply(200, R"({"data":[{"content":"C","url":"U"}]})"),
       "标题: \n摘要: C\n网址: U", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ds.push(SEARCH_PATH, c.reply);
    const ojson msg = _ds_run_one_tool(tool_call("id9", "deepseek_web_search", R"({"query":"q"})"));
    const std::string content = msg["content"];
    if (c.exact) {
      EXPECT_EQ(content, c.expected_prefix);
    } else {
      EXPECT_EQ(content.rfind(c.expected_prefix, 0), 0u) << content;
    }
  }
  // A failed connection becomes the failure text, too.
  CONFIG.set("deepseek_api_base", QStringLiteral("http://127.0.0.1:%1").arg(test::closed_port()).toStdString());
  const std::string content = _ds_run_one_tool(tool_call("id", "deepseek_web_search", "{}"))["content"];
  EXPECT_EQ(content.rfind("搜索接口异常: ", 0), 0u);
}

// A stop while the model's search runs ends the call as stopped: the search's answer is
// taken for nothing and no closing request goes.
TEST_F(ToolsTest, AStopDuringTheSearchEndsTheCallAsStopped) {
  ds.push(DS_PATH, tool_call_reply(ojson::array({tool_call("c1", "deepseek_web_search", R"({"query":"q"})")})));
  test::ScriptedReply held = test::json_reply(200, R"({"data":[]})");
  held.hang = true;
  ds.push(SEARCH_PATH, held);
  CancelToken stop{false};
  DsCallOptions opt;
  opt.cancel = &stop;
  DsReply r;
  std::thread call([&] { r = _ds_call(ojson::array({ojson{{"role", "user"}, {"content", "请联网搜索"}}}), opt); });
  while (ds.count(SEARCH_PATH) < 1) std::this_thread::yield();
  stop = true;
  call.join();
  ds.release();
  EXPECT_EQ(r.failure, DsFailure::Stopped);
  EXPECT_EQ(ds.count(DS_PATH), 1);

  // The tool step itself says it was stopped: its end is no empty answer.
  DsRequest req;
  req.cancel = &stop;
  req.body = ojson{{"messages", ojson::array()}};
  const ojson calls = ojson::array({tool_call("c2", "deepseek_web_search", R"({"query":"q"})")});
  EXPECT_EQ(_ds_execute_tool_calls(req, ojson{{"role", "assistant"}}, calls, 1, false).failure, DsFailure::Stopped);
  EXPECT_EQ(ds.count(SEARCH_PATH), 1);
}

TEST_F(ToolsTest, MalformedCallsRaise) {
  EXPECT_THROW(_ds_run_one_tool(ojson{{"id", "x"}}), std::exception);
  EXPECT_THROW(_ds_run_one_tool(ojson{{"id", "x"}, {"function", {{"arguments", "{}"}}}}), std::exception);
  EXPECT_THROW(_ds_run_one_tool(tool_call("x", "deepseek_web_search", "[1,2]")), std::exception);
  ds.push(SEARCH_PATH, test::json_reply(200, "{}"));
  ojson no_id = tool_call("x", "deepseek_web_search", "{}");
  no_id.erase("id");
  EXPECT_THROW(_ds_run_one_tool(no_id), std::exception);
  EXPECT_EQ(ds.count(SEARCH_PATH), 1);  // the search ran before the missing id was noticed
  EXPECT_NO_THROW(_ds_run_one_tool(tool_call("x", "other_tool", "[1]")));
}

TEST_F(ToolsTest, MalformedCallRetriesWithTheLongerList) {
  ojson bad = ojson{{"id", "b"}, {"type", "function"}};
  ds.push(DS_PATH, tool_call_reply(ojson::array({bad})));
  ds.push(DS_PATH, test::chat_reply("第二次尝试"));
  ojson messages = ojson::array({ojson{{"role", "user"}, {"content", "tools"}}});
  test::LogCapture log;
  EXPECT_EQ(_ds_call(messages).answer, "第二次尝试");
  EXPECT_TRUE(log.contains("[DS调用] 网络或解析失败："));
  EXPECT_EQ(ds.count(DS_PATH), 2);
}

// A closing request that fails is a failed call, never an empty answer to take as a result.
TEST_F(ToolsTest, FailedClosingRequestIsAFailureWithoutFailOver) {
  CONFIG.set("zhipu_api_key", "zp-key-should-not-be-used");
  CONFIG.set("zhipu_api_base", QStringLiteral("http://127.0.0.1:%1").arg(test::closed_port()).toStdString());
  const DsReply failed{DS_TEXT_SERVER_ERROR, QString(), DsFailure::Busy};
  ds.push(DS_PATH, tool_call_reply(ojson::array({tool_call("c1", "other", "{}")})));
  ds.push(DS_PATH, test::json_reply(500, R"({"error":"boom"})"));
  test::LogCapture log;
  EXPECT_EQ(_ds_call(ojson::array({ojson{{"role", "user"}, {"content", "tools"}}})), failed);
  EXPECT_FALSE(log.contains("[系统调度]"));
  EXPECT_EQ(ds.count(DS_PATH), 2);

  // A closing request that cannot connect logs its own line.
  DsRequest req;
  req.url = QStringLiteral("http://127.0.0.1:%1/chat/completions").arg(test::closed_port());
  req.body = ojson{{"messages", ojson::array()}};
  EXPECT_EQ(_ds_second_round(req, 1, true), failed);
  EXPECT_TRUE(log.contains("[DS二次收网网络异常]: "));
  EXPECT_EQ(req.body["messages"].size(), 0u);
}

TEST(JunkFilter, Addresses) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"", true},
      {"not a url", true},
      {"www.zhihu.com/question/1", true},  // no scheme
      {"https://www.zhihu.com/question/1", true},
      {"https://zhuanlan.zhihu.com/p/1", true},
      {"http://BAIDU.com", true},
      {"https://notbaidu.com/x", false},
      {"https://baidu.com:8080/x", false},  // a port keeps the host from matching
      {"https://www.example-factory.cn/about", false},
      {"http://127.0.0.1:8080/doc.pdf", false},
      // every "www." of the host goes, not only a leading one
      {"https://baidu.www.com/x", true},
      {"https://abcwww.zhihu.com/x", false},
  };
  for (const auto& [url, junk] : cases) EXPECT_EQ(_looks_like_junk(QString::fromUtf8(url)), junk) << url;
}

TEST(DomainOf, HostKeys) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"https://WWW.Example.com/a?b#c", "example.com"},
      {"http://user:pw@www.host.cn:8080/x", "user:pw@host.cn:8080"},
      {"https://shop.www.site.com", "shop.site.com"},
      {"//cdn.example.com/lib.js", "cdn.example.com"},  // no scheme, still a host
      {"ftp://files.example.org", "files.example.org"},
      {"http:/example.com", ""},
      {"example.com/path", ""},
      {"mailto:a@b.cn", ""},
      {"http://[::1/x", ""},   // unbalanced bracket
      {"http://::1]/x", ""},
      {"http://[::1]:80/x", "[::1]:80"},
      {"", ""},
  };
  for (const auto& [url, key] : cases) EXPECT_EQ(_domain_of(QString::fromUtf8(url)), QString::fromUtf8(key)) << url;
}

}  // namespace
}  // namespace vm
