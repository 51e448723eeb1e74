// Recognising pictures of sales material with the two vendors' vision models, and booth
// maps read into a directory.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>

#include "ammo/ocr_engines.h"
#include "core/config_store.h"
#include "core/error_text.h"
#include "core/text.h"
#include "core/timings.h"
#include "support/fake_ai_vendors.h"
#include "support/log_capture.h"
#include "support/work_folder.h"

namespace vm {
namespace {

using namespace std::chrono_literals;
using test::chat_reply;
using test::json_reply;

// Runs picture recognition and booth map reading against two local fake servers, which answer with
// scripted replies and record the requests they get. The fixture points both base URLs at these
// servers and shortens the retry pauses, so no real vendor is called and retries cost
// milliseconds. Tests then compare the returned text or error, the number of requests at each
// server and the captured log lines. Request counts run on through a test, so loops compare them
// with a value taken before the call.
const std::string ZP = "/api/paas/v4/chat/completions";
const std::string DS = "/chat/completions";

// chars is the whole length and includes the digits, so digits may not exceed it: digits_text(300,
// 12) is 288 characters followed by 12 sevens. Length and number of digits can thus be varied
// independently, as the choice of engine depends on both.
QString digits_text(int chars, int digits) { return QString(chars - digits, QChar(0x5B57)) + QString(digits, QLatin1Char('7')); }

class OcrTest : public test::WorkFolderTest {
 protected:
  void SetUp() override {
    Timings t;
    t.material_ocr_busy_pause = 5ms;
    t.material_ocr_error_pause = 5ms;
    t.material_ocr_zhipu_timeout = 5000ms;
    t.material_ocr_ds_timeout = 5000ms;
    t.material_map_timeout = 5000ms;
    // The timings are global, so TearDown puts the defaults back; otherwise the 5 ms pauses would
    // leak into later tests.
    set_timings(t);
    zp.start();
    ds.start();
    CONFIG.set("zhipu_api_key", "zp-key-0123456789");
    CONFIG.set("deepseek_api_key", "sk-key-0123456789");
    CONFIG.set("zhipu_api_base", zp.base_url().toStdString());
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
    QDir().mkpath(QStringLiteral("src"));
    wf.write(QStringLiteral("src/page.png"), "fake png bytes");
    // Cleared last, so lines logged during the setup can't satisfy or spoil a check on the log.
    log.clear();
  }
  void TearDown() override {
    zp.stop();
    ds.stop();
    set_timings(Timings{});
  }
  static ojson body_of(const test::RecordedRequest& r) { return ojson::parse(r.body); }
  test::FakeVendor zp, ds;
  test::LogCapture log;
};

// A result of 300 characters with 12 digits is accepted at once. With 2 digits, or with 100
// characters, it counts as thin and DeepSeek is asked. The re-check wins if it is at least as
// long: 301 beats 300 and 100 replaces 100, but 80 loses to 100 and leaves no log line. A failed
// first engine counts as 0 characters, so 50 are enough then.
TEST_F(OcrTest, TheFreeEngineFirstThePaidOneOnlyForAThinResult) {
  const QString rich = digits_text(300, 12), thin = digits_text(300, 2), short100 = digits_text(100, 5);
  const struct {
    const char* name;
    std::optional<QString> zhipu;  // none: the engine fails
    std::optional<QString> deepseek;
    QString expected;  // empty: the call fails
    int ds_requests;
    const char* log;
  } cases[] = {
      {"rich", rich, std::nullopt, rich, 0, nullptr},
      {"thin on digits, re-check as long", thin, thin + "x", thin + "x", 1, "[弹药库OCR] DeepSeek 复核：300 → 301 字"},
      {"a tie goes to the re-check", short100, digits_text(100, 9), digits_text(100, 9), 1, "[弹药库OCR] DeepSeek 复核：100 → 100 字"},
      {"a shorter re-check", short100, digits_text(80, 9), short100, 1, nullptr},
      {"the re-check fails", short100, std::nullopt, short100, 1, "[弹药库OCR] DeepSeek 复核失败，沿用智谱结果：deepseek HTTP 400"},
      {"the free engine fails", std::nullopt, digits_text(50, 5), digits_text(50, 5), 1, "[弹药库OCR] DeepSeek 复核：0 → 50 字"},
      {"both fail", std::nullopt, std::nullopt, QString(), 1, "[弹药库OCR] 智谱失败，直接上 DeepSeek：zhipu HTTP 400"},
  };
  for (const auto& c : cases) {
    zp.set_default(ZP, c.zhipu ? chat_reply(c.zhipu->toStdString()) : json_reply(400, R"({"error":"zp"})"));
    ds.set_default(DS, c.deepseek ? chat_reply(c.deepseek->toStdString()) : json_reply(400, R"({"error":"ds"})"));
    log.clear();
    // The fake server's count is never reset between cases, so the difference gives this case's
    // requests. One request for an HTTP 400 also shows that this status isn't retried.
    const int ds_before = ds.count(DS);
    if (c.expected.isEmpty()) {
      try {
        _recognize_image_text(QStringLiteral("src/page.png"));
        ADD_FAILURE() << c.name;
      } catch (const std::runtime_error& e) {
        // When both engines fail, the error carries DeepSeek's reason; the reason of the first
        // engine is found in the log alone.
        EXPECT_TRUE(error_text(e).startsWith(QStringLiteral("两家都失败：deepseek HTTP 400: "))) << e.what();
      }
    } else {
      EXPECT_EQ(_recognize_image_text(QStringLiteral("src/page.png")), c.expected) << c.name;
    }
    EXPECT_EQ(ds.count(DS) - ds_before, c.ds_requests) << c.name;
    if (c.log) EXPECT_TRUE(log.contains(QString::fromUtf8(c.log))) << c.name << ": " << log.lines().join('|').toStdString();
    else EXPECT_FALSE(log.contains(QStringLiteral("[弹药库OCR]"))) << c.name;
  }
}

// Only "stop" ends a recognition: a cut answer counts as a failed one, so the re-check is
// asked, and a cut re-check never takes the place of a whole text.
TEST_F(OcrTest, OnlyAnAnswerEndedWithStopIsText) {
  // The texts are chosen so that length can't explain the outcome. rich would be accepted without
  // a re-check if it were whole, and deep, with 400 characters, would beat the 100 of thin if its
  // answer weren't cut.
  const QString rich = digits_text(300, 12), thin = digits_text(100, 5), deep = digits_text(400, 20);
  const struct {
    const char* name;
    QString zhipu;
    const char* zhipu_finish;  // "": the answer names none
    std::optional<const char*> deepseek_finish;  // none: not asked
    QString expected;  // empty: the recognition fails
    const char* log;
  } cases[] = {
      {"stop", rich, "stop", std::nullopt, rich, nullptr},
      {"token cap", rich, "length", "stop", deep, "[弹药库OCR] 智谱失败，直接上 DeepSeek：zhipu 回答没写完：回答写到了服务商的长度上限"},
      {"content filter", rich, "content_filter", "stop", deep, "[弹药库OCR] 智谱失败，直接上 DeepSeek：zhipu 回答没写完：回答被服务商的内容审核拦下"},
      {"no reason", rich, "", "stop", deep, "[弹药库OCR] 智谱失败，直接上 DeepSeek：zhipu 回答没写完：服务商提前结束了回答"},
      {"a cut re-check", thin, "stop", "length", thin, "[弹药库OCR] DeepSeek 复核失败，沿用智谱结果：deepseek 回答没写完：回答写到了服务商的长度上限"},
      {"none whole", rich, "length", "content_filter", QString(), "[弹药库OCR] 智谱失败，直接上 DeepSeek：zhipu 回答没写完"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Replies are queued one per expected request instead of set as a default, so each case uses
    // its own finish reason.
    zp.push(ZP, test::ended_reply(c.zhipu.toStdString(), c.zhipu_finish));
    if (c.deepseek_finish) ds.push(DS, test::ended_reply(deep.toStdString(), *c.deepseek_finish));
    const int ds_before = ds.count(DS);
    log.clear();
    QString got;
    try {
      got = _recognize_image_text(QStringLiteral("src/page.png"));
    } catch (const std::runtime_error& e) {
      EXPECT_TRUE(c.expected.isEmpty()) << e.what();
      EXPECT_EQ(error_text(e), QStringLiteral("两家都失败：deepseek 回答没写完：回答被服务商的内容审核拦下"));
    }
    // got stays empty when the call throws, so this comparison also covers the failing case, whose
    // expected text is empty.
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(ds.count(DS) - ds_before, c.deepseek_finish ? 1 : 0);
    if (c.log) {
      EXPECT_TRUE(log.contains(QString::fromUtf8(c.log))) << log.lines().join('|').toStdString();
    } else {
      EXPECT_FALSE(log.contains(QStringLiteral("[弹药库OCR]")));
    }
  }
}

// The media type follows the file extension regardless of case; .bmp and a missing extension are
// sent as image/png. The files hold the plain text bytes, so the check on the URL also shows that
// content is sent as it is, without being decoded. The answer comes back trimmed.
TEST_F(OcrTest, OneRecognitionsRequest) {
  zp.set_default(ZP, chat_reply("  识别结果 \n"));
  const struct {
    const char* file;
    const char* media;
  } cases[] = {{"a.JPG", "image/jpeg"}, {"a.jpeg", "image/jpeg"}, {"a.png", "image/png"}, {"a.bmp", "image/png"}, {"noext", "image/png"}};
  for (const auto& c : cases) wf.write(QStringLiteral("src/") + QLatin1String(c.file), "bytes");
  for (const auto& c : cases) EXPECT_EQ(_ocr_vision_call(QStringLiteral("src/") + QLatin1String(c.file)), "识别结果");
  const auto reqs = zp.requests(ZP);
  ASSERT_EQ(reqs.size(), 5u);
  for (std::size_t i = 0; i < reqs.size(); ++i) {
    const ojson body = body_of(reqs[i]);
    // Exactly two keys, model and messages: an added option would fail here.
    EXPECT_EQ(body.size(), 2u);
    EXPECT_EQ(body["model"], "glm-4v-flash");
    const ojson& content = body["messages"][0]["content"];
    EXPECT_EQ(body["messages"][0]["role"], "user");
    EXPECT_EQ(content[0], (ojson{{"type", "text"}, {"text", OCR_PROMPT.toStdString()}}));
    EXPECT_EQ(content[1]["image_url"]["url"], std::string("data:") + cases[i].media + ";base64," + QByteArray("bytes").toBase64().toStdString());
    EXPECT_EQ(reqs[i].header("Authorization"), "Bearer zp-key-0123456789");
  }
  ds.set_default(DS, chat_reply("深度结果"));
  EXPECT_EQ(_ocr_vision_call(QStringLiteral("src/a.png"), QStringLiteral("deepseek")), "深度结果");
  EXPECT_EQ(body_of(ds.requests(DS)[0])["model"], "deepseek-flash");
  EXPECT_EQ(ds.requests(DS)[0].header("Authorization"), "Bearer sk-key-0123456789");
}

// HTTP 429, 500 and 503 are tried once more, and the second reply decides: 503 twice reports the
// body still busy, not busy. HTTP 400, an answer without text and a reply that isn't JSON end
// after one request. The answers without text also name no finish reason, yet the error speaks of
// empty text. An ideographic space (U+3000) counts as blank.
TEST_F(OcrTest, RetriesAndErrors) {
  // The body opens with 10 characters before the run of e, so the first 120 that the error must
  // show end after 110 of them.
  const std::string long_body = "{\"error\":\"" + std::string(300, 'e') + "\"}";
  const struct {
    const char* name;
    std::vector<test::ScriptedReply> replies;
    QString expected;  // starts so; a text, or the error
    int requests;
  } cases[] = {
      {"429 then 200", {json_reply(429, "{}"), chat_reply("第二次")}, "第二次", 2},
      {"503 twice", {json_reply(503, "busy"), json_reply(503, "still busy")}, "zhipu HTTP 503: still busy", 2},
      {"500 then 429", {json_reply(500, "x"), json_reply(429, "y")}, "zhipu HTTP 429: y", 2},
      {"a long error body", {json_reply(400, long_body)}, QString::fromStdString("zhipu HTTP 400: " + long_body.substr(0, 120)), 1},
      {"empty choices", {json_reply(200, R"({"choices": []})")}, "zhipu 返回空文本", 1},
      {"null content", {json_reply(200, R"({"choices": [{"message": {"content": null}}]})")}, "zhipu 返回空文本", 1},
      {"blank content", {chat_reply(" \n\u3000 ")}, "zhipu 返回空文本", 1},
      {"no JSON", {json_reply(200, "<html>")}, "[json.exception.parse_error", 1},
  };
  for (const auto& c : cases) {
    // The queue must be used up exactly. A reply left over would be served to the next case, which
    // is why the request count is checked too.
    for (const auto& r : c.replies) zp.push(ZP, r);
    const int before = zp.count(ZP);
    QString got;
    try {
      got = _ocr_vision_call(QStringLiteral("src/page.png"));
    } catch (const std::exception& e) {
      got = error_text(e);
    }
    EXPECT_TRUE(got.startsWith(c.expected)) << c.name << ": " << got.toStdString();
    EXPECT_EQ(zp.count(ZP) - before, c.requests) << c.name;
  }
}

TEST_F(OcrTest, AFailedRequestIsTriedOnceMore) {
  // Nothing listens on this port, so the request fails without an HTTP status. That path has its
  // own log line, which must appear once: one retry, then the exception.
  CONFIG.set("zhipu_api_base", QStringLiteral("http://127.0.0.1:%1").arg(test::closed_port()).toStdString());
  EXPECT_THROW(_ocr_vision_call(QStringLiteral("src/page.png")), std::runtime_error);
  EXPECT_EQ(log.count("[zhipuOCR] 请求异常，退避重试一次："), 1);
}

TEST_F(OcrTest, PicturesThatAreNotSent) {
  QFile big(QStringLiteral("src/big.png"));
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  // Resizing gives a file one byte over the limit without writing its content. It fails with the
  // same message as a missing file, and before a request goes out.
  ASSERT_TRUE(big.resize(OCR_MAX_IMAGE_BYTES + 1));
  big.close();
  for (const char* path : {"src/missing.png", "src/big.png"}) {
    try {
      _ocr_vision_call(QString::fromUtf8(path));
      ADD_FAILURE() << path;
    } catch (const std::runtime_error& e) {
      EXPECT_TRUE(error_text(e).startsWith(QStringLiteral("读取图片失败："))) << e.what();
    }
  }
  EXPECT_EQ(zp.count(), 0);
}

// --- booth maps ----------------------------------------------------------------------

const QString HEAD = QStringLiteral("【展商地图名录（同行坐标）】请老舵手在推演同行截胡时，直接引用以下坐标：\n\n");

// An entry needs hall, booth and company on one line; spaces around the bars are optional. A booth
// with a dot gives no entry, a hall of other characters leaves its place empty, and the company
// takes the rest of the line, further bars included. An empty company must not pull in the next
// line. In a Markdown table the heading row becomes an entry too, while the dashed row does not.
// If no entry is found, the answer is returned unchanged and without the heading.
TEST_F(OcrTest, BoothLinesBecomeTheDirectory) {
  const struct {
    const char* name;
    QString answer;
    QString expected;
  } cases[] = {
      {"two lines", "HALL 1 | 1C13 | 甲公司\nHALL 2|2A-01|乙公司",
       HEAD + "位于 HALL 1 展馆 | 展位号：1C13 | 展商：甲公司\n位于 HALL 2 展馆 | 展位号：2A-01 | 展商：乙公司"},
      {"a booth with a dot", "HALL 1 | 3B.02 | 丙公司\nHALL 1 | 1C | 丁公司", HEAD + "位于 HALL 1 展馆 | 展位号：1C | 展商：丁公司"},
      {"a hall of other characters", "1号馆 | 1A | 甲公司", HEAD + "位于  展馆 | 展位号：1A | 展商：甲公司"},
      {"a fourth column", "HALL 1 | 1C | 甲公司 | 备注", HEAD + "位于 HALL 1 展馆 | 展位号：1C | 展商：甲公司 | 备注"},
      {"a hall stays on its line", "Total 2\nHALL 1 | 1C | x", HEAD + "位于 HALL 1 展馆 | 展位号：1C | 展商：x"},
      {"an empty company gives no entry", "HALL 1 | 1C | \nHALL 2 | 2A | 乙公司", HEAD + "位于 HALL 2 展馆 | 展位号：2A | 展商：乙公司"},
      {"a Markdown table", "| HALL | BOOTH | COMPANY |\n|---|---|---|\n| HALL 1 | 1C13 | 某企业 |",
       HEAD + "位于 HALL 展馆 | 展位号：BOOTH | 展商：COMPANY |\n位于 HALL 1 展馆 | 展位号：1C13 | 展商：某企业 |"},
      {"prose", "抱歉，这张图看不清。", "抱歉，这张图看不清。"},
      {"empty", "", ""},
  };
  wf.write(QStringLiteral("src/展位图.png"), "small png");
  for (const auto& c : cases) {
    ds.push(DS, chat_reply(c.answer.toStdString()));
    AmmoJobFolder job;
    EXPECT_EQ(_parse_exhibition_map(QStringLiteral("src/展位图.png"), job), c.expected) << c.name;
  }
}

TEST_F(OcrTest, ALargeMapIsSentScaledAsJpegAndTheCopyRemoved) {
  // The longer side is limited to 4096, so the factor is 4096 / 8000 = 0.512 and the height
  // becomes 3000 * 0.512 = 1536. The second picture is exactly 4096 wide and must go out unscaled,
  // byte for byte.
  QImage map(8000, 3000, QImage::Format_RGB32);
  map.fill(Qt::white);
  ASSERT_TRUE(map.save(QStringLiteral("src/map.png")));
  QImage small(4096, 2000, QImage::Format_RGB32);
  small.fill(Qt::gray);
  ASSERT_TRUE(small.save(QStringLiteral("src/small.png")));
  ds.set_default(DS, chat_reply("HALL 1 | 1A | 甲"));
  {
    AmmoJobFolder job;
    log.clear();
    _parse_exhibition_map(QStringLiteral("src/map.png"), job);
    const std::string url = body_of(ds.requests(DS).back())["messages"][0]["content"][1]["image_url"]["url"];
    ASSERT_EQ(url.rfind("data:image/jpeg;base64,", 0), 0u);
    // The prefix checked above is 23 characters long; what follows is the Base64 text. The bytes
    // FF D8 open a JPEG file, so the PNG was really converted.
    const QByteArray sent = QByteArray::fromBase64(QByteArray::fromStdString(url.substr(23)));
    EXPECT_TRUE(sent.startsWith("\xFF\xD8"));
    EXPECT_EQ(QImage::fromData(sent).size(), QSize(4096, 1536));
    EXPECT_EQ(log.count("[物理清理] 已删除临时展位图：" + job.path()), 1) << log.lines().join('|').toStdString();
    // The job folder still exists here, so the scaled copy was deleted by the call itself and not
    // by the folder's own cleanup.
    EXPECT_TRUE(QDir(job.path()).isEmpty());

    log.clear();
    _parse_exhibition_map(QStringLiteral("src/small.png"), job);
    const std::string url2 = body_of(ds.requests(DS).back())["messages"][0]["content"][1]["image_url"]["url"];
    QFile f(QStringLiteral("src/small.png"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(url2, "data:image/jpeg;base64," + f.readAll().toBase64().toStdString());
    EXPECT_FALSE(log.contains(QStringLiteral("[物理清理]")));
  }
  // The scaled copy must not appear beside the source pictures either; page.png comes from SetUp.
  EXPECT_EQ(QDir(QStringLiteral("src")).entryList(QDir::Files), (QStringList{"map.png", "page.png", "small.png"}));
}

// A name starting with glm, in upper or lower case, goes to Zhipu and is sent exactly as set.
// Without a setting, or with deepseek-vision-exp, the request goes to DeepSeek under the name
// deepseek-flash. The other vendor gets no request, so a map has no second engine to compare with.
TEST_F(OcrTest, TheMapsModelChoosesItsVendor) {
  wf.write(QStringLiteral("src/map.png"), "png");
  const struct {
    ojson setting;
    const char* model;
    bool zhipu;
  } cases[] = {{nullptr, "deepseek-flash", false}, {"deepseek-vision-exp", "deepseek-flash", false},
               {"glm-4v-flash", "glm-4v-flash", true}, {"GLM-4V", "GLM-4V", true}};
  zp.set_default(ZP, chat_reply("文字"));
  ds.set_default(DS, chat_reply("文字"));
  for (const auto& c : cases) {
    // A null setting in the table means that the key is absent, so the value left by the case
    // before has to be erased first.
    CONFIG.erase("model_vision");
    if (!c.setting.is_null()) CONFIG.set("model_vision", c.setting);
    AmmoJobFolder job;
    const int before_zp = zp.count(ZP), before_ds = ds.count(DS);
    EXPECT_EQ(_parse_exhibition_map(QStringLiteral("src/map.png"), job), "文字");
    test::FakeVendor& used = c.zhipu ? zp : ds;
    EXPECT_EQ(zp.count(ZP) - before_zp, c.zhipu ? 1 : 0) << c.model;
    EXPECT_EQ(ds.count(DS) - before_ds, c.zhipu ? 0 : 1) << c.model;
    const auto req = used.requests(c.zhipu ? ZP : DS).back();
    const ojson body = body_of(req);
    EXPECT_EQ(body.size(), 2u);
    EXPECT_EQ(body["model"], c.model);
    EXPECT_EQ(req.header("Authorization"), c.zhipu ? "Bearer zp-key-0123456789" : "Bearer sk-key-0123456789");
  }
}

// The replies have status 200, so the failure is found in the body. An answer without choices is
// quoted in the error as compact JSON, without the spaces it arrived with. The cut answer does
// hold a complete booth line, yet it is refused, since a directory with missing entries would look
// whole.
TEST_F(OcrTest, AMapAnswerWithoutText) {
  wf.write(QStringLiteral("src/map.png"), "png");
  const std::pair<std::string, QString> cases[] = {
      {R"({"error": {"message": "bad key"}})", "展位图视觉解析失败：deepseek-flash 返回异常：{\"error\":{\"message\":\"bad key\"}}"},
      {R"({"choices": [{"message": {"content": null}}]})", "展位图视觉解析失败："},
      {"not json", "展位图视觉解析失败："},
      {test::ended_reply("HALL 1 | 1A | 甲公司", "length").body, "展位图视觉解析失败：deepseek-flash 回答没写完：回答写到了服务商的长度上限"},
  };
  for (const auto& [body, expected] : cases) {
    ds.push(DS, json_reply(200, body));
    AmmoJobFolder job;
    try {
      _parse_exhibition_map(QStringLiteral("src/map.png"), job);
      ADD_FAILURE() << body;
    } catch (const std::runtime_error& e) {
      EXPECT_TRUE(error_text(e).startsWith(expected)) << e.what();
    }
  }
}

}  // namespace
}  // namespace vm
