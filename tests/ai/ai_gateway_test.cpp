// The chat-completion entry against two fake vendors: routing, the balance guard, the
// attempts, the fail-over, the network probe and the request bodies.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <type_traits>

#include "ai/ai_gateway.h"
#include "ai/ai_tools.h"
#include "core/error_text.h"
#include "core/settings.h"
#include "core/timings.h"
#include "support/fake_ai_vendors.h"
#include "support/log_capture.h"
#include "support/work_folder.h"

namespace vm {
namespace {

using namespace std::chrono_literals;

// A reply's text is taken by name: a failed call's fixed text cannot pass for an answer
// where a text is expected.
static_assert(!std::is_convertible_v<DsReply, QString>);

using test::FakeVendor;
using test::ScriptedReply;

const std::string DS_PATH = "/chat/completions";
const std::string ZP_PATH = "/api/paas/v4/chat/completions";
const char* DS_KEY = "sk-ds-secret-0123456789abcdef";
const char* ZP_KEY = "zp-secret-9876543210fedcba";

std::vector<std::string> keys_of(const ojson& o) {
  std::vector<std::string> out;
  for (auto it = o.begin(); it != o.end(); ++it) out.push_back(it.key());
  return out;
}

ojson user_messages(const std::string& text = "你好") {
  return ojson::array({ojson{{"role", "user"}, {"content", text}}});
}

class GatewayTest : public test::WorkFolderTest {
 protected:
  void SetUp() override {
    Timings t;
    t.ds_error_pause = 5ms;
    t.zhipu_timeout = 3000ms;
    t.net_probe_timeout = 500ms;
    t.tool_search_timeout = 3000ms;
    set_timings(t);
    QDir().mkpath(QStringLiteral("config"));
    ds.start();
    zp.start();
    probe.start();
    probe.set_default("/", json_reply(403, "forbidden"));
    CONFIG.set("deepseek_api_key", DS_KEY);
    CONFIG.set("zhipu_api_key", ZP_KEY);
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
    CONFIG.set("zhipu_api_base", zp.base_url().toStdString());
    CONFIG.set("network_probe_url", (probe.base_url() + "/").toStdString());
  }
  void TearDown() override {
    ds.stop();
    zp.stop();
    probe.stop();
    set_timings(Timings{});
  }
  static ScriptedReply json_reply(int status, const std::string& body) { return test::json_reply(status, body); }

  FakeVendor ds, zp, probe;
};

// --- the status table ------------------------------------------------------------

// The kind a reply with this text must name: each fixed text has its own, an answer none.
DsFailure failure_of(const QString& text) {
  if (text == DS_TEXT_BALANCE_GUARD || text == DS_TEXT_BALANCE_402) return DsFailure::Balance;
  if (text == DS_TEXT_NETWORK_DOWN) return DsFailure::NetworkDown;
  if (text == DS_TEXT_BUSY) return DsFailure::Busy;
  return DsFailure::None;
}

enum class DsLine { Served, ClosedPort, Dropped };

struct StatusCase {
  const char* name;
  std::vector<ScriptedReply> ds_replies;
  DsLine line = DsLine::Served;
  bool probe_up = true;
  bool zhipu_key = true;
  std::vector<ScriptedReply> zp_replies;
  std::optional<double> balance;
  DsCallOptions opt;
  QString expected;
  int ds_requests;
  int zp_requests;
  std::vector<const char*> log_has;
  std::vector<const char*> log_lacks;
  bool balance_zeroed = false;
};

ScriptedReply hang_reply() {
  ScriptedReply r;
  r.hang = true;
  return r;
}

DsCallOptions with_timeout(double s) {
  DsCallOptions o;
  o.timeout = s;
  return o;
}
DsCallOptions simple_tier() {
  DsCallOptions o;
  o.task_tier = "simple";
  return o;
}

std::vector<StatusCase> status_cases() {
  using test::chat_reply;
  using test::json_reply;
  const std::string no_choices = R"({"error":{"message":"invalid key","type":"auth"}})";
  return {
      {"answer", {chat_reply("答案")}, DsLine::Served, true, true, {}, {}, {}, "答案", 1, 0, {}, {}},
      {"error_status_with_choices", {chat_reply("仍然是答案", "", 400)}, DsLine::Served, true, true, {}, {}, {},
       "仍然是答案", 1, 0, {}, {"[DS调用]"}},
      {"no_choices_twice_fails_over_silently", {json_reply(401, no_choices), json_reply(401, no_choices)},
       DsLine::Served, true, true, {chat_reply("备用答案")}, {}, {}, "备用答案", 2, 1,
       {"[系统调度] 主线路拥堵或异常，启动智谱影子网关...", "[灾备触发] 正在无缝切换至智谱专线..."},
       {"[DS调用] 网络或解析失败："}},
      {"non_json_retries_with_log", {json_reply(200, "<html>oops</html>"), json_reply(200, "<html>oops</html>")},
       DsLine::Served, true, false, {}, {}, {}, DS_TEXT_BUSY, 2, 0, {"[DS调用] 网络或解析失败："}, {"[灾备触发]"}},
      {"empty_choices_retries", {json_reply(200, R"({"choices":[]})"), chat_reply("第二次")}, DsLine::Served, true,
       true, {}, {}, {}, "第二次", 2, 0, {"[DS调用] 网络或解析失败："}, {}},
      {"choice_without_message", {json_reply(200, R"({"choices":[{"text":"x"}]})"),
                                  json_reply(200, R"({"choices":[{"text":"x"}]})")},
       DsLine::Served, true, true, {chat_reply("")}, {}, {}, DS_TEXT_BUSY, 2, 1, {"[DS调用] 网络或解析失败："}, {}},
      {"balance_402_stops", {json_reply(402, R"({"error":"Insufficient Balance"})")}, DsLine::Served, true, true, {},
       {}, {}, DS_TEXT_BALANCE_402, 1, 0, {"[严重错误] DeepSeek 余额不足，请去官网充值！"}, {"[系统调度]"}, true},
      {"overload_429", {json_reply(429, "{}")}, DsLine::Served, true, true, {chat_reply("智谱答")}, {}, {},
       "智谱答", 1, 1, {"[DS调用] 触发限流或服务器异常(429)，准备尝试灾备..."}, {}},
      {"overload_500", {json_reply(500, "{}")}, DsLine::Served, true, true, {chat_reply("智谱答")}, {}, {}, "智谱答",
       1, 1, {"(500)"}, {}},
      {"overload_502", {json_reply(502, "{}")}, DsLine::Served, true, true, {chat_reply("智谱答")}, {}, {}, "智谱答",
       1, 1, {"(502)"}, {}},
      {"overload_503_without_zhipu_key", {json_reply(503, "{}")}, DsLine::Served, true, false, {}, {}, {},
       DS_TEXT_BUSY, 1, 0, {"(503)"}, {"[灾备触发]"}},
      {"overload_504_zhipu_empty", {json_reply(504, "{}")}, DsLine::Served, true, true, {chat_reply("  ")}, {}, {},
       DS_TEXT_BUSY, 1, 1, {"(504)"}, {}},
      {"overload_500_on_both_lines", {json_reply(500, "{}")}, DsLine::Served, true, true, {json_reply(500, "{}")}, {}, {},
       DS_TEXT_BUSY, 1, 1, {"(500)", "[灾备失败] 智谱线路也挂了：HTTP 500"}, {"超时"}},
      {"refused_network_up", {}, DsLine::ClosedPort, true, true, {chat_reply("智谱答")}, {}, {}, "智谱答", 0, 1,
       {"[网络诊断] 连接中断，正在探测本地网络...", "[网络诊断] 本地网络正常，判定为官方服务异常，准备灾备..."}, {}},
      {"refused_network_down", {}, DsLine::ClosedPort, false, true, {chat_reply("智谱答")}, {}, {},
       DS_TEXT_NETWORK_DOWN, 0, 0, {"[网络诊断] 连接中断，正在探测本地网络..."}, {"本地网络正常", "[系统调度]"}},
      {"dropped_before_answer_network_up", {}, DsLine::Dropped, true, true, {chat_reply("智谱答")}, {}, {},
       "智谱答", 0, 1, {"[网络诊断] 本地网络正常"}, {}},
      {"read_timeout_retries", {hang_reply(), hang_reply()}, DsLine::Served, true, true, {chat_reply("智谱答")}, {},
       with_timeout(0.3), "智谱答", 2, 1, {"[DS调用] 网络或解析失败："}, {"[网络诊断]"}},
      {"balance_below_guard", {chat_reply("不该问")}, DsLine::Served, true, true, {}, 0.49, {}, DS_TEXT_BALANCE_GUARD,
       0, 0, {"[拦截] 当前余额 0.49 元，低于 0.5 元底线，拒绝调用 API！"}, {}},
      {"balance_at_threshold_passes", {chat_reply("可以")}, DsLine::Served, true, true, {}, 0.5, {}, "可以", 1, 0, {},
       {"[拦截]"}},
      {"simple_answered_by_zhipu_despite_zero_balance", {}, DsLine::Served, true, true,
       {chat_reply("```json\n{\"a\": 1}\n```")}, 0.0, simple_tier(), "{\"a\": 1}", 0, 1, {}, {"[拦截]"}},
      {"simple_zhipu_empty_is_final", {chat_reply("不该问")}, DsLine::Served, true, true, {chat_reply("")}, {},
       simple_tier(), "", 0, 1, {}, {}},
      {"simple_zhipu_500_goes_on", {chat_reply("深度答")}, DsLine::Served, true, true, {json_reply(500, "{}")}, {},
       simple_tier(), "深度答", 1, 1, {"[算力路由] 智谱响应异常，自动降级至 DeepSeek"}, {}},
      {"simple_zhipu_not_json_goes_on", {chat_reply("深度答")}, DsLine::Served, true, true,
       {json_reply(200, "not json")}, {}, simple_tier(), "深度答", 1, 1, {"[算力路由] 智谱请求失败("}, {}},
  };
}

TEST_F(GatewayTest, StatusTable) {
  for (const StatusCase& c : status_cases()) {
    SCOPED_TRACE(c.name);
    FakeVendor ds_case, zp_case;
    ds_case.start();
    zp_case.start();
    for (const auto& r : c.ds_replies) ds_case.push(DS_PATH, r);
    for (const auto& r : c.zp_replies) zp_case.push(ZP_PATH, r);
    std::unique_ptr<test::DroppingAcceptor> dropper;
    QString ds_base = ds_case.base_url();
    if (c.line == DsLine::ClosedPort) ds_base = QStringLiteral("http://127.0.0.1:%1").arg(test::closed_port());
    if (c.line == DsLine::Dropped) {
      dropper = std::make_unique<test::DroppingAcceptor>();
      ds_base = dropper->base_url();
    }
    CONFIG.set("deepseek_api_base", ds_base.toStdString());
    CONFIG.set("zhipu_api_base", zp_case.base_url().toStdString());
    CONFIG.set("zhipu_api_key", c.zhipu_key ? ZP_KEY : "");
    CONFIG.set("network_probe_url",
               c.probe_up ? (probe.base_url() + "/").toStdString()
                          : QStringLiteral("http://127.0.0.1:%1/").arg(test::closed_port()).toStdString());
    if (c.balance)
      CONFIG.set("deepseek_balance", *c.balance);
    else
      CONFIG.erase("deepseek_balance");

    test::LogCapture log;
    for (bool rr : {false, true}) {
      SCOPED_TRACE(rr ? "with reasoning" : "text");
      if (rr) {  // the second run replays the same script
        for (const auto& r : c.ds_replies) ds_case.push(DS_PATH, r);
        for (const auto& r : c.zp_replies) zp_case.push(ZP_PATH, r);
        if (c.balance)
          CONFIG.set("deepseek_balance", *c.balance);
        else
          CONFIG.erase("deepseek_balance");
      }
      const int ds_before = ds_case.count(DS_PATH), zp_before = zp_case.count(ZP_PATH);
      DsCallOptions opt = c.opt;
      opt.return_reasoning = rr;
      ojson messages = user_messages();
      const DsReply got = _ds_call(messages, opt);
      EXPECT_EQ(got.answer, c.expected);
      EXPECT_EQ(got.reasoning, QString());
      EXPECT_EQ(got.failure, failure_of(c.expected));
      EXPECT_EQ(ds_case.count(DS_PATH) - ds_before, c.ds_requests);
      EXPECT_EQ(zp_case.count(ZP_PATH) - zp_before, c.zp_requests);
      if (c.line == DsLine::ClosedPort) { EXPECT_EQ(ds_case.count(), 0); }
    }
    for (const char* part : c.log_has) EXPECT_TRUE(log.contains(QString::fromUtf8(part))) << part;
    for (const char* part : c.log_lacks) EXPECT_FALSE(log.contains(QString::fromUtf8(part))) << part;
    for (const QString& line : log.lines()) {
      EXPECT_FALSE(line.contains(QString::fromLatin1(DS_KEY))) << line.toStdString();
      EXPECT_FALSE(line.contains(QString::fromLatin1(ZP_KEY))) << line.toStdString();
    }
    if (c.balance_zeroed) {
      EXPECT_EQ(CONFIG.get("deepseek_balance"), ojson(0.0));
      const ojson saved = ojson::parse(wf.read(CONFIG_PATH).toStdString());
      EXPECT_EQ(saved.value("deepseek_balance", ojson(-1.0)), ojson(0.0));
      // A zero balance refuses the next deep call without a request.
      const int before = ds_case.count(DS_PATH);
      EXPECT_EQ(_ds_call(user_messages()).answer, DS_TEXT_BALANCE_GUARD);
      EXPECT_EQ(ds_case.count(DS_PATH), before);
    }
    if (dropper) { EXPECT_GE(dropper->accepted(), 1); }
    ds_case.release();
    zp_case.release();
  }
}

TEST_F(GatewayTest, StalledTlsHandshakeIsAConnectionFailure) {
  // The peer accepts the connection but never answers the TLS greeting: opening the
  // connection times out, which goes through the network probe, not through the retries.
  for (bool probe_up : {true, false}) {
    SCOPED_TRACE(probe_up ? "network up" : "network down");
    test::DroppingAcceptor stall(3000ms);
    CONFIG.set("deepseek_api_base", QStringLiteral("https://127.0.0.1:%1").arg(stall.port()).toStdString());
    CONFIG.set("network_probe_url",
               probe_up ? (probe.base_url() + "/").toStdString()
                        : QStringLiteral("http://127.0.0.1:%1/").arg(test::closed_port()).toStdString());
    if (probe_up) zp.push(ZP_PATH, test::chat_reply("智谱答"));
    test::LogCapture log;
    const DsReply got = _ds_call(user_messages(), with_timeout(0.3));
    EXPECT_EQ(got.answer, probe_up ? QStringLiteral("智谱答") : DS_TEXT_NETWORK_DOWN);
    EXPECT_TRUE(log.contains("[网络诊断] 连接中断，正在探测本地网络..."));
    EXPECT_FALSE(log.contains("[DS调用] 网络或解析失败："));
    EXPECT_EQ(stall.accepted(), 1);
  }
}

TEST_F(GatewayTest, ReasoningComesBackOnlyWhenAsked) {
  ds.push(DS_PATH, test::chat_reply("答", "想了想"));
  ds.push(DS_PATH, test::chat_reply("答", "想了想"));
  DsCallOptions opt;
  EXPECT_EQ(_ds_call(user_messages(), opt), (DsReply{"答", ""}));
  opt.return_reasoning = true;
  EXPECT_EQ(_ds_call(user_messages(), opt), (DsReply{"答", "想了想"}));
  ds.push(DS_PATH, test::json_reply(200, R"({"choices":[{"message":{"content":null},"finish_reason":"stop"}]})"));
  EXPECT_EQ(_ds_call(user_messages()).answer, QString());
}

TEST_F(GatewayTest, AnAnswerThatReadsLikeAFailureIsAnAnswer) {
  for (const QString& text : {DS_TEXT_BUSY, DS_TEXT_BALANCE_402, DS_TEXT_NETWORK_DOWN}) {
    ds.push(DS_PATH, test::chat_reply(text.toStdString()));
    const DsReply got = _ds_call(user_messages());
    EXPECT_EQ(got, (DsReply{text, {}, DsFailure::None})) << text.toStdString();
    EXPECT_EQ(got.answer_or_throw(), text);
  }
  // A failed reply throws its own text and kind.
  CONFIG.set("deepseek_balance", 0.1);
  const DsReply refused = _ds_call(user_messages());
  ASSERT_TRUE(refused.failed());
  try {
    refused.answer_or_throw();
    ADD_FAILURE() << "a failed reply gave an answer";
  } catch (const GatewayFailure& e) {
    EXPECT_EQ(error_text(e), DS_TEXT_BALANCE_GUARD);
    EXPECT_EQ(e.kind, DsFailure::Balance);
  }
}

// A one-piece answer is whole only when its vendor said "stop": another reason, or none, is
// an answer cut short, a failure that names why, whichever line or round brought it.
TEST_F(GatewayTest, OnlyAStopEndsAOnePieceAnswer) {
  struct Case {
    const char* name;
    std::optional<std::string> reason;
    QString expected;
  };
  const std::vector<Case> cases = {
      {"stop", "stop", "答案"},
      {"token cap", "length", "【回答没写完】回答写到了服务商的长度上限，请稍后重试。"},
      {"content filter", "content_filter", "【回答没写完】回答被服务商的内容审核拦下，请稍后重试。"},
      {"second line's filter", "sensitive", "【回答没写完】回答被服务商的内容审核拦下，请稍后重试。"},
      {"no capacity", "insufficient_system_resource", "【回答没写完】服务商算力不足，回答停在半路，请稍后重试。"},
      {"no reason", std::nullopt, "【回答没写完】服务商提前结束了回答，请稍后重试。"},
  };
  const auto answer = [](const std::optional<std::string>& reason) {
    ojson choice = {{"message", {{"role", "assistant"}, {"content", "答案"}}}};
    if (reason) choice["finish_reason"] = *reason;
    return test::json_reply(200, ojson{{"choices", ojson::array({choice})}}.dump());
  };
  ojson call = {{"id", "c1"}, {"type", "function"},
                {"function", {{"name", "deepseek_web_search"}, {"arguments", R"({"query":"某公司"})"}}}};
  ojson tool_msg = {{"role", "assistant"}, {"content", ""}, {"tool_calls", ojson::array({call})}};
  const ScriptedReply tools =
      json_reply(200, ojson{{"choices", ojson::array({{{"message", tool_msg}, {"finish_reason", "tool_calls"}}})}}.dump());
  ds.set_default("/v1/tools/search", json_reply(200, R"({"data":[]})"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool whole = c.reason == "stop";
    const auto check = [&](const DsReply& got, const char* road) {
      EXPECT_EQ(got.answer, c.expected) << road;
      EXPECT_EQ(got.failed(), !whole) << road;
    };
    ds.push(DS_PATH, answer(c.reason));
    check(_ds_call(user_messages()), "first line");
    ds.push(DS_PATH, json_reply(503, "{}"));
    zp.push(ZP_PATH, answer(c.reason));
    check(_ds_call(user_messages()), "second line");
    ds.push(DS_PATH, tools);
    ds.push(DS_PATH, answer(c.reason));
    check(_ds_call(user_messages("请联网搜索某公司")), "after the tool calls");
    // The fast line's cut answer is no answer: the first line is asked instead.
    zp.push(ZP_PATH, answer(c.reason));
    if (!whole) ds.push(DS_PATH, test::chat_reply("深度答"));
    const int asked = ds.count(DS_PATH);
    EXPECT_EQ(_ds_call(user_messages(), simple_tier()).answer, whole ? QStringLiteral("答案") : QStringLiteral("深度答"));
    EXPECT_EQ(ds.count(DS_PATH) - asked, whole ? 0 : 1);
  }
}

TEST_F(GatewayTest, AnAnswerKeepsALeadingByteOrderMark) {
  ds.push(DS_PATH, test::chat_reply("\xEF\xBB\xBF答"));
  EXPECT_EQ(_ds_call(user_messages()).answer, QStringLiteral("\uFEFF答"));
}

TEST_F(GatewayTest, ZeroRetriesGoesStraightToFailOver) {
  zp.push(ZP_PATH, test::chat_reply("备用"));
  DsCallOptions opt;
  opt.max_retries = 0;
  EXPECT_EQ(_ds_call(user_messages(), opt).answer, "备用");
  EXPECT_EQ(ds.count(), 0);
}

// --- request bodies ----------------------------------------------------------------------

TEST_F(GatewayTest, BuiltBodyKeysFollowTierThinkingAndLength) {
  struct Case {
    const char* tier;
    bool thinking;
    std::optional<int> max_tokens;
    std::vector<std::string> keys;
    const char* model;
    const char* thinking_type;
    std::optional<int> sent_tokens;
  };
  CONFIG.set("model_simple", "chat-small");
  const std::vector<Case> cases = {
      {"simple", true, 500, {"model", "messages", "stream", "temperature", "thinking", "max_tokens"}, "chat-small",
       "disabled", 500},
      {"simple", true, {}, {"model", "messages", "stream", "temperature", "thinking"}, "chat-small", "disabled", {}},
      {"deep", true, {}, {"model", "messages", "stream", "temperature", "thinking", "max_tokens", "reasoning_effort"},
       "deepseek-reasoner", "enabled", 16384},
      {"deep", true, 3000, {"model", "messages", "stream", "temperature", "thinking", "max_tokens",
                            "reasoning_effort"}, "deepseek-reasoner", "enabled", 16384},
      {"deep", true, 20000, {"model", "messages", "stream", "temperature", "thinking", "max_tokens",
                             "reasoning_effort"}, "deepseek-reasoner", "enabled", 20000},
      {"deep", false, 0, {"model", "messages", "stream", "temperature", "thinking"}, "deepseek-reasoner", "disabled",
       {}},
      {"fast", false, 800, {"model", "messages", "stream", "temperature", "thinking", "max_tokens"},
       "deepseek-reasoner", "disabled", 800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tier) + (c.thinking ? " thinking" : "") +
                 (c.max_tokens ? " " + std::to_string(*c.max_tokens) : " unset"));
    const DsRequest req = _ds_build_request(user_messages(), c.max_tokens, 0.7, c.thinking, c.tier);
    EXPECT_EQ(keys_of(req.body), c.keys);
    EXPECT_EQ(req.body["model"], c.model);
    EXPECT_EQ(req.body["stream"], false);
    EXPECT_EQ(req.body["temperature"], 0.7);
    EXPECT_EQ(req.body["thinking"], (ojson{{"type", c.thinking_type}}));
    if (c.sent_tokens) { EXPECT_EQ(req.body["max_tokens"], *c.sent_tokens); }
    if (req.body.contains("reasoning_effort")) { EXPECT_EQ(req.body["reasoning_effort"], "high"); }
  }
  const DsRequest req = _ds_build_request(user_messages(), {}, 0.3, false, "deep");
  EXPECT_EQ(req.url, ds.base_url() + "/chat/completions");
  EXPECT_EQ(req.headers[0], (std::pair<std::string, std::string>{"Authorization", std::string("Bearer ") + DS_KEY}));
  EXPECT_EQ(req.headers[1], (std::pair<std::string, std::string>{"Content-Type", "application/json"}));
}

TEST_F(GatewayTest, WebToolsOfferedOnlyForSearchMarkers) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"please use tools to look", true}, {"请联网搜索这家公司", true}, {"用搜索引擎查", true},
      {"请搜索一下", false},               {"Tools with capital", false}, {"普通问题", false},
  };
  for (const auto& [text, offered] : cases) {
    SCOPED_TRACE(text);
    ojson msgs = ojson::array({ojson{{"role", "system"}, {"content", text}}});
    const DsRequest req = _ds_build_request(msgs, {}, 0.3, false, "deep");
    EXPECT_EQ(req.body.contains("tools"), offered);
    if (offered) {
      EXPECT_EQ(req.body["tools"], ds_web_tools());
      EXPECT_EQ(keys_of(req.body)[5], "tools");
      EXPECT_EQ(req.body["tools"].dump(),
                R"([{"type":"function","function":{"name":"deepseek_web_search","description":"全网搜索实时信息","parameters":{"type":"object","properties":{"query":{"type":"string"}},"required":["query"]}}},{"type":"function","function":{"name":"deepseek_read_url","description":"阅读网页内容","parameters":{"type":"object","properties":{"url":{"type":"string"}},"required":["url"]}}}])");
    }
  }
}

TEST_F(GatewayTest, PostedBodiesOfBothVendors) {
  ds.push(DS_PATH, test::json_reply(503, "{}"));
  zp.push(ZP_PATH, test::chat_reply("ok"));
  DsCallOptions opt;
  opt.max_tokens = 300;
  opt.temperature = 0.5;
  opt.use_thinking = true;
  EXPECT_EQ(_ds_call(user_messages("问题"), opt).answer, "ok");
  const auto d = ds.requests(DS_PATH).at(0);
  EXPECT_EQ(d.header("Authorization"), std::string("Bearer ") + DS_KEY);
  EXPECT_EQ(d.header("Content-Type"), "application/json");
  const ojson db = ojson::parse(d.body);
  EXPECT_EQ(keys_of(db), (std::vector<std::string>{"model", "messages", "stream", "temperature", "thinking",
                                                   "max_tokens", "reasoning_effort"}));
  EXPECT_EQ(db["messages"], user_messages("问题"));
  const auto z = zp.requests(ZP_PATH).at(0);
  EXPECT_EQ(z.header("Authorization"), std::string("Bearer ") + ZP_KEY);
  const ojson zb = ojson::parse(z.body);
  EXPECT_EQ(keys_of(zb), (std::vector<std::string>{"model", "messages", "temperature", "max_tokens"}));
  EXPECT_EQ(zb["model"], "glm-4-flash");
  EXPECT_EQ(zb["max_tokens"], 300);

  // Without a length the second vendor's body has three keys; an empty first-vendor key
  // still sends the bare word.
  CONFIG.set("deepseek_api_key", "");
  ds.push(DS_PATH, test::json_reply(500, "{}"));
  zp.push(ZP_PATH, test::chat_reply("ok"));
  EXPECT_EQ(_ds_call(user_messages()).answer, "ok");
  // (the server trims the value's trailing space, as HTTP allows)
  EXPECT_EQ(ds.requests(DS_PATH).at(1).header("Authorization"), "Bearer");
  EXPECT_EQ(keys_of(ojson::parse(zp.requests(ZP_PATH).at(1).body)),
            (std::vector<std::string>{"model", "messages", "temperature"}));
}

// --- keys and threads ---------------------------------------------------------------------

TEST_F(GatewayTest, KeyNeverGoesOverPlainHttpToAnOutsideHost) {
  CONFIG.set("deepseek_api_base", "http://192.0.2.1:9");
  CONFIG.set("zhipu_api_key", "");
  test::LogCapture log;
  EXPECT_EQ(_ds_call(user_messages()).answer, DS_TEXT_BUSY);
  EXPECT_TRUE(log.contains("[DS调用] 网络或解析失败："));
  for (const QString& line : log.lines()) EXPECT_FALSE(line.contains(QString::fromLatin1(DS_KEY)));
}

// A server on 127.0.0.1 that takes one request's body slowly (a narrow receive window,
// small reads with pauses) and then answers with one chat completion.
class SlowReader {
 public:
  SlowReader() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int small = 32 * 1024;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~SlowReader() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  QString base_url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
  long long body_bytes() const { return received_.load(); }

 private:
  void serve() {
    pollfd p{fd_, POLLIN, 0};
    while (!stop_ && ::poll(&p, 1, 20) <= 0) {
    }
    if (stop_) return;
    const int c = ::accept(fd_, nullptr, nullptr);
    std::string head;
    char buf[16 * 1024];
    long long want = -1, got = 0;
    while (!stop_) {
      pollfd pc{c, POLLIN, 0};
      if (::poll(&pc, 1, 20) <= 0) continue;
      const ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      if (want < 0) {
        head.append(buf, std::size_t(n));
        const auto end = head.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        const auto cl = head.find("Content-Length: ");
        want = std::stoll(head.substr(cl + 16));
        got = (long long)head.size() - (long long)(end + 4);
      } else {
        got += n;
      }
      received_ = got;
      if (got >= want) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const std::string body = R"({"choices":[{"message":{"content":"慢慢收完"},"finish_reason":"stop"}]})";
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    (void)!::write(c, answer.data(), answer.size());
    ::close(c);
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<long long> received_{0};
  std::thread thread_;
};

TEST_F(GatewayTest, ALongUploadIsNotAWaitForTheAnswer) {
  // A large request (a screenshot, a long prompt) that is still being sent is no silence of
  // the service: only the waits for the answer count against the read time-out.
  SlowReader slow;
  CONFIG.set("deepseek_api_base", slow.base_url().toStdString());
  CONFIG.set("zhipu_api_key", "");
  const std::string big(12 * 1024 * 1024, 'a');
  test::LogCapture log;
  const DsReply got = _ds_call(user_messages(big), with_timeout(0.8));
  EXPECT_EQ(got.answer, "慢慢收完");
  EXPECT_FALSE(log.contains("[DS调用] 网络或解析失败：")) << log.lines().join("\n").toStdString();
}

TEST_F(GatewayTest, EnvironmentProxiesAreIgnored) {
  const QString dead_proxy = QStringLiteral("http://127.0.0.1:%1").arg(test::closed_port());
  const std::vector<const char*> names = {"http_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"};
  for (const char* n : names) qputenv(n, dead_proxy.toUtf8());
  ds.push(DS_PATH, test::chat_reply("直连"));
  const QString answer = _ds_call(user_messages()).answer;
  for (const char* n : names) qunsetenv(n);
  EXPECT_EQ(answer, "直连");
  EXPECT_EQ(ds.count(DS_PATH), 1);
}

TEST_F(GatewayTest, SecretsAreMaskedInText) {
  const QString masked = scrub_secrets(QStringLiteral("bad key %1 and Bearer abcdefghijklmnop, sk-zzzzzzzzzzzzzz")
                                           .arg(QString::fromLatin1(DS_KEY)));
  EXPECT_FALSE(masked.contains(QString::fromLatin1(DS_KEY)));
  EXPECT_FALSE(masked.contains("abcdefghijklmnop"));
  EXPECT_FALSE(masked.contains("zzzzzzzzzzzzzz"));
  EXPECT_TRUE(masked.contains("sk-d****cdef"));
}

TEST_F(GatewayTest, SixteenConcurrentCallsEachGetTheirOwnAnswer) {
  ScriptedReply echo;
  echo.delay = 20ms;
  echo.body_fn = [](const httplib::Request& r) {
    const ojson b = ojson::parse(r.body);
    ojson msg = {{"role", "assistant"}, {"content", "回:" + b["messages"][0]["content"].get<std::string>()}};
    return ojson{{"choices", ojson::array({{{"message", msg}, {"finish_reason", "stop"}}})}}.dump();
  };
  ds.set_default(DS_PATH, echo);
  std::vector<QString> answers(16);
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([i, &answers] { answers[i] = _ds_call(user_messages("问" + std::to_string(i))).answer; });
  for (auto& t : threads) t.join();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(answers[i], QStringLiteral("回:问%1").arg(i));
  EXPECT_EQ(ds.count(DS_PATH), 16);
}

}  // namespace
}  // namespace vm
