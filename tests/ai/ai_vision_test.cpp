// Screenshot reading: the two-engine race, and card fields through the text model.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <functional>
#include <thread>

#include "ai/ai_http.h"
#include "ai/card_fields.h"
#include "core/stop_registry.h"
#include "core/timings.h"
#include "ai/vision_race.h"
#include "support/fake_ai_vendors.h"
#include "support/log_capture.h"
#include "support/work_folder.h"

namespace vm {
namespace {

using namespace std::chrono_literals;
const std::string DS_PATH = "/chat/completions";
const std::string ZP_PATH = "/api/paas/v4/chat/completions";

ojson content_list() {
  return ojson::array({ojson{{"type", "text"}, {"text", "识别这张截图"}},
                       ojson{{"type", "image_url"}, {"image_url", {{"url", "data:image/jpeg;base64,AAAA"}}}}});
}

test::ScriptedReply delayed(test::ScriptedReply r, std::chrono::milliseconds d) {
  r.delay = d;
  return r;
}

// Polls `pred` until it holds or `ms` pass; any thread.
bool eventually(const std::function<bool()>& pred, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

std::vector<std::string> keys_of(const ojson& o) {
  std::vector<std::string> out;
  for (auto it = o.begin(); it != o.end(); ++it) out.push_back(it.key());
  return out;
}

class VisionTest : public test::WorkFolderTest {
 protected:
  void SetUp() override {
    Timings t;
    t.vision_head_start = 150ms;
    t.vision_race_wait = 700ms;
    t.vision_transcribe_wait = 400ms;
    t.vision_zhipu_timeout = 2000ms;
    t.vision_ds_timeout = 2000ms;
    t.text_model_timeout = 2000ms;
    set_timings(t);
    ds.start();
    zp.start();
    CONFIG.set("deepseek_api_key", "sk-vision-ds-000011112222");
    CONFIG.set("zhipu_api_key", "zp-vision-000011112222");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
    CONFIG.set("zhipu_api_base", zp.base_url().toStdString());
  }
  void TearDown() override {
    ds.release();
    zp.release();
    // The detached losers end (and log) before the capture goes.
    EXPECT_TRUE(wait_for_vision_engines(std::chrono::minutes(1)));
    _reset_vision_exit();
    ds.stop();
    zp.stop();
    set_timings(Timings{});
  }
  test::FakeVendor ds, zp;
};

TEST_F(VisionTest, ZhipuAnswerWithinHeadStartWins) {
  Timings t = timings();
  t.vision_head_start = 60s;  // the answer ends the wait; the first vendor is never asked
  set_timings(t);
  zp.push(ZP_PATH, delayed(test::chat_reply("姓名：张三"), 30ms));
  test::LogCapture log;
  const auto res = _ocr_engines(content_list(), "fields");
  ASSERT_TRUE(res);
  EXPECT_EQ(_resp_text(*res), "姓名：张三");
  EXPECT_TRUE(log.contains("[OCR竞速] zhipu 先返回，采用结果"));
  EXPECT_EQ(ds.count(), 0);
  const ojson body = ojson::parse(zp.requests(ZP_PATH).at(0).body);
  EXPECT_EQ(keys_of(body), (std::vector<std::string>{"model", "max_tokens", "messages"}));
  EXPECT_EQ(body["model"], "glm-4v-flash");
  EXPECT_EQ(body["max_tokens"], 1024);
  EXPECT_EQ(body["messages"], ojson::array({ojson{{"role", "user"}, {"content", content_list()}}}));
  EXPECT_EQ(zp.requests(ZP_PATH).at(0).header("Authorization"), "Bearer zp-vision-000011112222");
}

TEST_F(VisionTest, DeepSeekJoinsOnceZhipuHasGivenUp) {
  Timings t = timings();
  t.vision_head_start = std::chrono::hours(1);  // never waited out: the failed engine ends it
  set_timings(t);
  for (bool zhipu_key : {true, false}) {
    SCOPED_TRACE(zhipu_key ? "zhipu answers empty" : "no zhipu key");
    CONFIG.set("zhipu_api_key", zhipu_key ? "zp-vision-000011112222" : "");
    test::FakeVendor d, z;
    d.start();
    z.start();
    CONFIG.set("deepseek_api_base", d.base_url().toStdString());
    CONFIG.set("zhipu_api_base", z.base_url().toStdString());
    z.push(ZP_PATH, test::chat_reply("   \n"));
    d.push(DS_PATH, test::chat_reply("深度识别结果"));
    test::LogCapture log;
    const auto res = _ocr_engines(content_list(), "fields");
    ASSERT_TRUE(res);
    EXPECT_EQ(_resp_text(*res), "深度识别结果");
    if (zhipu_key) {
      EXPECT_GE(d.requests(DS_PATH).at(0).at, z.requests(ZP_PATH).at(0).at);
    }
    EXPECT_TRUE(log.contains("[OCR竞速] deepseek 先返回，采用结果"));
    EXPECT_EQ(z.count(), zhipu_key ? 1 : 0);
    EXPECT_EQ(log.contains("[OCR] 智谱返回空内容，判定失败（继续等主引擎）"), zhipu_key);
    const ojson body = ojson::parse(d.requests(DS_PATH).at(0).body);
    EXPECT_EQ(keys_of(body), (std::vector<std::string>{"model", "max_tokens", "messages"}));
    EXPECT_EQ(body["model"], "deepseek-flash");
    EXPECT_EQ(body["max_tokens"], 8000);
  }
}

TEST_F(VisionTest, LateZhipuStillWinsAndTheLoserIsStopped) {
  // The first vendor's engine would wait out its whole time-out: the decided race stops it.
  Timings t = timings();
  t.vision_ds_timeout = 60000ms;
  set_timings(t);
  test::ScriptedReply late = test::chat_reply("智谱迟到但先到");
  late.hang = true;  // answers once the first vendor has been asked
  zp.push(ZP_PATH, late);
  test::ScriptedReply hang;
  hang.hang = true;
  ds.push(DS_PATH, hang);
  std::thread answer([&] {
    eventually([&] { return ds.count(DS_PATH) == 1; }, 20000);
    zp.release();
  });
  test::LogCapture log;
  const auto res = _ocr_engines(content_list(), "fields");
  answer.join();
  ASSERT_TRUE(res);
  EXPECT_EQ(_resp_text(*res), "智谱迟到但先到");
  EXPECT_EQ(ds.count(DS_PATH), 1);
  // The loser ends long before its own time-out, after the call has returned.
  EXPECT_TRUE(eventually([&] { return log.contains("[OCR] deepseek 未采用"); }, 20000));
  EXPECT_TRUE(log.contains("[OCR] deepseek 未采用（落后退出，不影响结果）：Cancelled"));
  EXPECT_TRUE(wait_for_vision_engines(20000ms));
  _reset_vision_exit();
}

TEST_F(VisionTest, DeepSeekWinsWhileZhipuStillHangs) {
  // The second vendor would wait out its whole time-out: the first vendor's win ends it.
  Timings t = timings();
  t.vision_zhipu_timeout = 60000ms;
  t.vision_race_wait = 60s;
  set_timings(t);
  test::ScriptedReply hang;
  hang.hang = true;
  zp.push(ZP_PATH, hang);
  ds.push(DS_PATH, test::chat_reply("深度识别结果"));
  test::LogCapture log;
  QElapsedTimer clock;
  clock.start();
  const auto res = _ocr_engines(content_list(), "fields");
  EXPECT_LT(clock.elapsed(), 30000);
  ASSERT_TRUE(res);
  EXPECT_EQ(_resp_text(*res), "深度识别结果");
  EXPECT_TRUE(log.contains("[OCR竞速] deepseek 先返回，采用结果"));
  EXPECT_EQ(zp.count(ZP_PATH), 1);
  EXPECT_TRUE(wait_for_vision_engines(20000ms));
  _reset_vision_exit();
}

TEST_F(VisionTest, AHangingRaceEndsAtOnceWhenItsCallerStopsOrTheProgramExits) {
  Timings t = timings();
  t.vision_head_start = std::chrono::hours(1);
  t.vision_zhipu_timeout = 60000ms;
  set_timings(t);
  for (const bool exiting : {false, true}) {
    SCOPED_TRACE(exiting ? "program exits" : "caller stops");
    test::ScriptedReply hang;
    hang.hang = true;
    zp.push(ZP_PATH, hang);
    const int asked = zp.count(ZP_PATH);
    CancelToken stop{false};
    std::thread stopper([&] {
      eventually([&] { return zp.count(ZP_PATH) == asked + 1; }, 20000);
      if (exiting) {
        EXPECT_TRUE(wait_for_vision_engines(20000ms));
      } else {
        stop = true;
      }
    });
    test::LogCapture log;
    QElapsedTimer clock;
    clock.start();
    std::optional<ojson> res;
    {
      CancelScope scope(&stop);
      res = _ocr_engines(content_list(), "fields");
    }
    stopper.join();
    EXPECT_LT(clock.elapsed(), 30000);
    EXPECT_FALSE(res);
    EXPECT_TRUE(log.contains("[OCR全线崩溃] 双引擎均失败"));
    EXPECT_EQ(ds.count(), 0);
    _reset_vision_exit();
  }
}

TEST_F(VisionTest, TheWindowsCloseStopsAHangingEngineThreadAndWaitsForIt) {
  // Both vendors hang well past the test: only the close's stop ends them.
  Timings t = timings();
  t.vision_head_start = 0ms;
  t.vision_race_wait = 60s;
  t.vision_zhipu_timeout = 60000ms;
  t.vision_ds_timeout = 60000ms;
  set_timings(t);
  test::ScriptedReply hang;
  hang.hang = true;
  zp.push(ZP_PATH, hang);
  ds.push(DS_PATH, hang);
  StopRegistry reg;
  StopRegistry::set_current(&reg);
  test::LogCapture log;
  std::optional<ojson> res;
  std::thread race([&] { res = _ocr_engines(content_list(), "fields"); });
  ASSERT_TRUE(eventually([&] { return ds.count(DS_PATH) == 1 && zp.count(ZP_PATH) == 1; }, 20000));
  QElapsedTimer clock;
  clock.start();
  EXPECT_TRUE(reg.stop_all(QDeadlineTimer(20000)).isEmpty());
  EXPECT_LT(clock.elapsed(), 20000);
  // Waited for: the engine thread's last line is in before the close goes on.
  EXPECT_TRUE(log.contains("[OCR主引擎异常]"));
  race.join();
  EXPECT_FALSE(res);
}

TEST_F(VisionTest, BothEnginesFail) {
  Timings t = timings();
  t.vision_race_wait = 60s;  // both failures end the wait long before this
  set_timings(t);
  const std::string long_body(5000, 'e');
  zp.push(ZP_PATH, delayed(test::json_reply(429, long_body), 200ms));
  ds.push(DS_PATH, delayed(test::json_reply(500, long_body), 100ms));
  test::LogCapture log;
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(_ocr_engines(content_list(), "fields"));
  EXPECT_LT(clock.elapsed(), 30000);  // ended when both had finished, not at the end of the wait
  EXPECT_TRUE(log.contains("[OCR全线崩溃] 双引擎均失败"));
  EXPECT_TRUE(log.contains(QStringLiteral("[OCR兜底受阻] 智谱状态码 429：") + QString(200, 'e')));
  EXPECT_FALSE(log.contains(QString(201, 'e')));
  EXPECT_TRUE(log.contains(QStringLiteral("[OCR主引擎受阻] 状态码: 500：") + QString(200, 'e')));

  ds.push(DS_PATH, test::json_reply(200, R"({"choices":[],"usage":{"completion_tokens":7,
      "completion_tokens_details":{"reasoning_tokens":5}}})"));
  CONFIG.set("zhipu_api_key", "");
  EXPECT_FALSE(_ocr_engines(content_list(), "fields"));
  EXPECT_TRUE(log.contains("[OCR主引擎空返回] finish=None 思考tokens=5 输出tokens=7 判定失败，继续等智谱"));
}

TEST_F(VisionTest, TranscriptionAsksZhipuAlone) {
  Timings t = timings();
  t.vision_transcribe_wait = std::chrono::hours(1);  // the failure of the only engine ends the wait
  set_timings(t);
  zp.push(ZP_PATH, test::chat_reply(""));
  EXPECT_FALSE(_ocr_engines(content_list(), "transcribe"));
  EXPECT_EQ(ds.count(), 0);
  CONFIG.set("zhipu_api_key", "");
  EXPECT_FALSE(_ocr_engines(content_list(), "transcribe"));
  EXPECT_EQ(zp.count(), 1);
  EXPECT_EQ(ds.count(), 0);
}

// Only "stop" ends an answer: a cut one does not win, and the other engine is asked or
// awaited as for one that failed.
TEST_F(VisionTest, OnlyAnAnswerEndedWithStopWins) {
  Timings t = timings();
  t.vision_head_start = std::chrono::hours(1);  // the first vendor joins once the second has given up
  t.vision_race_wait = std::chrono::hours(1);
  t.vision_transcribe_wait = std::chrono::hours(1);
  set_timings(t);
  const struct {
    const char* name;
    const char* mode;
    const char* zhipu_finish;  // "": the answer names none
    std::optional<const char*> deepseek_finish;  // none: the first vendor is not asked
    std::optional<QString> winner;
    const char* log;
  } cases[] = {
      {"stop", "fields", "stop", std::nullopt, "智谱结果", "[OCR竞速] zhipu 先返回，采用结果"},
      {"token cap", "fields", "length", "stop", "深度结果",
       "[OCR] 智谱回答没写完：回答写到了服务商的长度上限（finish=length），判定失败（继续等主引擎）"},
      {"content filter", "fields", "content_filter", "stop", "深度结果",
       "[OCR] 智谱回答没写完：回答被服务商的内容审核拦下（finish=content_filter），判定失败（继续等主引擎）"},
      {"no reason", "fields", "", "stop", "深度结果",
       "[OCR] 智谱回答没写完：服务商提前结束了回答（finish=None），判定失败（继续等主引擎）"},
      {"none whole", "fields", "length", "content_filter", std::nullopt,
       "[OCR主引擎回答没写完] 回答被服务商的内容审核拦下（finish=content_filter），判定失败，继续等智谱"},
      {"a transcription cut", "transcribe", "length", std::nullopt, std::nullopt,
       "[OCR] 智谱回答没写完：回答写到了服务商的长度上限（finish=length），判定失败（继续等主引擎）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zp.push(ZP_PATH, test::ended_reply("智谱结果", c.zhipu_finish));
    if (c.deepseek_finish) ds.push(DS_PATH, test::ended_reply("深度结果", *c.deepseek_finish));
    const int ds_before = ds.count(DS_PATH);
    test::LogCapture log;
    const auto res = _ocr_engines(content_list(), QString::fromUtf8(c.mode));
    EXPECT_EQ(res ? std::optional<QString>(_resp_text(*res)) : std::nullopt, c.winner);
    EXPECT_EQ(ds.count(DS_PATH) - ds_before, c.deepseek_finish ? 1 : 0);
    EXPECT_TRUE(log.contains(QString::fromUtf8(c.log))) << log.lines().join('\n').toStdString();
    EXPECT_EQ(log.contains("[OCR全线崩溃] 双引擎均失败"), !c.winner);
  }
}

TEST(VisionAnswerText, UsableAnswers) {
  const std::vector<std::pair<const char*, QString>> cases = {
      {R"({"choices":[{"message":{"content":"  文字 \n"}}]})", "文字"},
      {R"({"choices":[{"message":{"content":" \n "}}]})", ""},
      {R"({"choices":[{"message":{"content":null}}]})", ""},
      {R"({"choices":[{"message":{"content":0}}]})", ""},
      {R"({"choices":[{"message":{"content":{"a":1}}}]})", R"({"a":1})"},
      {R"({"choices":[]})", ""},
      {R"({"choices":[{"message":"x"}]})", ""},
      {R"([1,2])", ""},
  };
  for (const auto& [json, text] : cases) EXPECT_EQ(_resp_text(ojson::parse(json)), text) << json;
}

// --- card fields through the text model ---------------------------------------------------

TEST(ControlChars, OnlyTabLineFeedAndReturnStay) {
  QString text;
  for (char16_t u = 0; u < 0x20; ++u) text += QChar(u);
  text += QString::fromUtf8("\x7f中😀 ");
  remove_control_chars(text);
  EXPECT_EQ(text, QString::fromUtf8("\t\n\r\x7f中😀 "));
}

TEST_F(VisionTest, TextModelCall) {
  ds.push(DS_PATH, test::chat_reply("  原样返回  "));
  ds.push(DS_PATH, test::json_reply(401, "{}"));
  ds.push(DS_PATH, test::json_reply(200, R"({"choices":[{"message":{"content":null}}]})"));
  ds.push(DS_PATH, test::json_reply(200, R"({"nothing":1})"));
  test::LogCapture log;
  EXPECT_EQ(_call_text_model("提示", 700), "  原样返回  ");
  EXPECT_EQ(ds.requests(DS_PATH).at(0).body,
            R"({"model":"deepseek-chat","messages":[{"role":"user","content":"提示"}],"temperature":0,"max_tokens":700})");
  EXPECT_EQ(_call_text_model("提示"), QString());
  EXPECT_TRUE(log.contains("[文本模型] HTTP 401"));
  EXPECT_EQ(_call_text_model("提示"), QString());
  EXPECT_EQ(_call_text_model("提示"), QString());
  EXPECT_EQ(log.count("[文本模型调用失败] "), 1);
  EXPECT_EQ(ojson::parse(ds.requests(DS_PATH).at(1).body)["max_tokens"], 900);
  CONFIG.set("deepseek_api_key", "");
  const int before = ds.count();
  EXPECT_EQ(_call_text_model("提示"), QString());
  EXPECT_EQ(ds.count(), before);
}

TEST_F(VisionTest, FieldExtractionFromRecognisedText) {
  const QString text30 = QString(30, QChar(u'字'));
  struct Case {
    const char* name;
    std::string answer;
    bool accepted;
    const char* log_part;
  };
  const std::vector<Case> cases = {
      {"fenced_with_prose", "好的：\n```json\n{\"name\":\"张三\",\"company\":\"某机床\",\"chat\":\"\"}\n```\n以上。", true,
       "[两段式抽取] 成功，公司='某机床'"},
      {"raw_tab_and_control_in_string", std::string("{\"name\":\"李\t四\x01\",\"chat\":\"第一行\n第二行\"}"), true,
       "[两段式抽取] 成功，公司=''"},
      {"all_empty", R"({"name":"","company":"","chat":""})", false, nullptr},
      {"array_of_two", R"([{"name":"a"},{"name":"b"}])", false, "[两段式抽取失败] "},
      {"trailing_comma", R"({"name":"a",})", false, "[两段式抽取失败] "},
      {"no_braces", "没有 JSON", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ds.push(DS_PATH, test::chat_reply(c.answer));
    test::LogCapture log;
    const auto rec = _extract_fields_via_text("  " + text30 + "  ");
    EXPECT_EQ(rec.has_value(), c.accepted);
    if (c.log_part) {
      EXPECT_TRUE(log.contains(c.log_part)) << log.lines().join("\n").toStdString();
    } else {
      EXPECT_TRUE(log.lines().isEmpty());
    }
  }
  const auto chat = _extract_fields_via_text(QString());  // nothing queued: no request expected
  EXPECT_FALSE(chat);
  const int before = ds.count();
  EXPECT_FALSE(_extract_fields_via_text(" " + QString(29, QChar(u'字')) + " "));
  EXPECT_EQ(ds.count(), before);

  // The prompt carries the first 6000 characters of the text.
  ds.push(DS_PATH, test::chat_reply(R"({"name":"x"})"));
  const QString long_text = QString(6000, QChar(u'甲')) + QString(2000, QChar(u'乙'));
  EXPECT_TRUE(_extract_fields_via_text(long_text));
  const std::string prompt = ojson::parse(ds.requests(DS_PATH).back().body)["messages"][0]["content"];
  const QString p = QString::fromStdString(prompt);
  EXPECT_TRUE(p.startsWith("下面是一张微信截图识别出的原始文字。你只做字段抽取，不推断、不补全。\n规则：\n"));
  EXPECT_TRUE(p.contains(
      "只返回合法 JSON，格式严格为：\n"
      R"({"name":"","company":"","full_name":"","phone":"","wechat":"","tags":"","brand":"","entities":[],"chat":""})"
      "\n\n原文：\n"));
  EXPECT_EQ(p.count(QChar(u'甲')), 6000);
  EXPECT_FALSE(p.contains(QChar(u'乙')));
}

TEST_F(VisionTest, RescueOfRecognisedText) {
  ds.push(DS_PATH, test::chat_reply(R"({"name":"王五","company":"某厂"})"));
  auto rec = _ocr_text_rescue(QString(40, QChar(u'字')));
  ASSERT_TRUE(rec);
  EXPECT_EQ((*rec)["chat"], "");
  EXPECT_EQ((*rec)["name"], "王五");
  EXPECT_FALSE(_ocr_text_rescue(QString(20, QChar(u'字'))));
  for (const QString& blank : {QString(), QStringLiteral(" \n\t ")}) {
    test::LogCapture log;
    rec = _ocr_text_rescue(blank);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->dump(), R"({"name":"","company":"","chat":"","error":"OCR_FAILED_NEED_MANUAL"})");
    EXPECT_TRUE(log.contains("[OCR提取结果为空，尝试本地正则抢救微信顶部文本]"));
  }
  EXPECT_EQ(ds.count(DS_PATH), 1);
}

}  // namespace
}  // namespace vm
