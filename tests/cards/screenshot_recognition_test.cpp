// Screenshot recognition end to end against fake vendors on 127.0.0.1: the two stages,
// the cache, the chat backfill, lists of images, bad files and bad answers, and several
// calls at once.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <sys/stat.h>
#include <thread>

#include "ai/vision_race.h"
#include "cards/recognition_record.h"
#include "cards/screenshot_answer.h"
#include "cards/screenshot_recognition.h"
#include "core/timings.h"
#include "support/fake_ai_vendors.h"
#include "support/log_capture.h"
#include "support/work_folder.h"

namespace vm {
namespace {

using namespace std::chrono_literals;

// These four markers are pieces of the prompts, and the fake vendors use them to tell one kind of
// request from another. If the wording of a prompt changes, its marker must change too, or the
// scripted reply is not matched and the request gets the default 500.
const std::string FIELDS = "你是微信截图信息提取专家";
const std::string TRANSCRIBE = "这是微信聊天截图（非首片";
const std::string SECOND = "【OCR提取的文字如下】";
const std::string RESCUE = "下面是一张微信截图识别出的原始文字";
// The scripts match on model name as well as marker: this one reads pictures, the next turns the
// text read from them into fields.
const std::string VISION = "glm-4v-flash";
const std::string TEXT = "glm-4-flash";

QString S(const char* s) { return QString::fromUtf8(s); }
ojson J(const char* s) { return ojson::parse(s); }
std::string J8(const ojson& j) { return j.dump(); }

// Key order is part of what the tests check, so the keys are returned in the order the object
// holds them, unsorted.
std::vector<std::string> keys_of(const ojson& o) {
  std::vector<std::string> out;
  for (auto it = o.begin(); it != o.end(); ++it) out.push_back(it.key());
  return out;
}

mode_t mode_of(const QString& path) {
  // Zeroed first, so a path that cannot be read gives mode 0 and fails the comparison instead of
  // returning stray bits.
  struct stat st {};
  ::stat(QFile::encodeName(path).constData(), &st);
  return st.st_mode & 0777;
}

// Gives each test two fake vendors, short waits and a configuration that points at the fakes.
// Requests run through the real recognition code, and a test scripts just the replies it expects;
// counts on the fakes then show which steps ran.
class RecognitionTest : public test::WorkFolderTest {
 protected:
  void SetUp() override {
    Timings t;
    t.vision_head_start = 100ms;
    t.vision_race_wait = 10000ms;        // ends as soon as both engines are done
    t.vision_transcribe_wait = 1500ms;   // a failed transcription waits this long
    t.vision_zhipu_timeout = 10000ms;
    t.vision_ds_timeout = 10000ms;
    t.text_model_timeout = 10000ms;
    t.zhipu_timeout = 10000ms;
    t.ds_error_pause = 1ms;
    set_timings(t);
    ds.start();
    zp.start();
    CONFIG.set("deepseek_api_key", "sk-shots-000011112222");
    CONFIG.set("zhipu_api_key", "zp-shots-000011112222");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
    CONFIG.set("zhipu_api_base", zp.base_url().toStdString());
    // Anything not scripted fails at once.
    ds.set_default("/chat/completions", test::json_reply(500, "{}"));
    zp.set_default(ZP, test::json_reply(500, "{}"));
  }
  // The order matters. Held replies are released first, then the engines get up to 10 seconds to
  // finish while the fakes are still there to answer them. After that the fakes stop and the
  // default timings return, so nothing from this test reaches the next one.
  void TearDown() override {
    ds.release();
    zp.release();
    wait_for_vision_engines(10s);
    _reset_vision_exit();  // the next test in this process starts its engines again
    ds.stop();
    zp.stop();
    set_timings(Timings{});
  }

  // The colour decides the bytes of the file, and the cache is keyed by bytes. Two images of the
  // same colour in one test would share a cache entry, so callers pass a different colour for
  // each.
  QString image(const QString& name, QRgb colour) {
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(colour);
    EXPECT_TRUE(img.save(name, "PNG"));
    return name;
  }
  // Rebuilds the name that recognition gives a cache file: the SHA-1 of the picture's bytes in hex
  // plus ".json". The path plays no part. The file must exist, since an unopened one would hash
  // like an empty one.
  static QString cache_file_of(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return OCR_CACHE_DIR + "/" + QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex() + ".json";
  }
  // Counts picture requests with this marker at both vendors, because either engine of the race
  // may have been asked. The count runs over the whole test, so loops compare it before and after.
  int vision(const std::string& marker) const { return zp.count_for(VISION, marker) + ds.count_for("deepseek-flash", marker); }

  const std::string ZP = "/api/paas/v4/chat/completions";
  test::FakeVendor ds, zp;
};

// The comma before the closing brace makes strict parsing fail and forces the lenient one. Tony is
// no Chinese name, so the remark after the fence has to supply 李四.
const char* VISION_ANSWER = "```json\n{\"name\":\"Tony\",\"company\":\"甲乙五金\",}\n```\n备注：3.15 李四 甲乙五金";

// Follows one picture through the vision answer, the second stage, the guards and the cache, then
// asks again with a copy of the same bytes.
TEST_F(RecognitionTest, FieldsModeRecordCacheAndCopies) {
  const QString a = image("a.png", qRgb(10, 20, 30));
  zp.push_for(VISION, FIELDS, test::chat_reply(VISION_ANSWER));
  // Each odd value exercises one clean-up: full_name holds a person, tags is a list, the chat uses
  // plain speaker names and ends in a bare time, and note is a key the defaults do not know.
  zp.push_for(TEXT, SECOND, test::chat_reply(R"({"name":"Tony","company":"甲乙五金","full_name":"李四","phone":"13800138000",
      "tags":["大客户","合作"],"chat":"客户：多少钱 😀\n我：1380一平\n14:30","note":"3.15"})"));
  test::LogCapture log;
  const ojson rec = recognize_screenshot(a);
  // The model's own keys keep their order, note included, and the missing ones are appended after
  // them.
  EXPECT_EQ(keys_of(rec), (std::vector<std::string>{"name", "company", "full_name", "phone", "tags", "chat", "note",
                                                    "sent_reply", "wechat", "brand", "entities"}));
  EXPECT_EQ(rec["name"], "李四");  // from the vision answer's remark, not the second stage's
  // A person's name is not a company name, so the field is cleared.
  EXPECT_EQ(rec["full_name"], "");
  EXPECT_EQ(rec["tags"], "大客户、合作");
  // 客户 and 我 become the two fixed labels, and the line with nothing but 14:30 is dropped.
  EXPECT_EQ(rec["chat"], "【客户】多少钱 😀\n【销售】1380一平");
  EXPECT_TRUE(log.contains(S("[OCR解析] JSON 解析成功（宽松模式），公司='甲乙五金'")));
  EXPECT_TRUE(log.contains(S("[识图] mode=fields chat=")));
  EXPECT_EQ(vision(TRANSCRIBE), 0);  // it has a chat: no backfill

  // Request 0 was the vision call, so the second stage is request 1.
  const ojson second = ojson::parse(zp.requests(ZP).at(1).body);
  EXPECT_EQ(second["model"], TEXT);
  EXPECT_EQ(second["temperature"], 0.1);
  EXPECT_EQ(second["max_tokens"], 1000);
  // The code fence is gone, but the trailing comma is still there: the second stage is given the
  // text as read, not the repaired JSON.
  EXPECT_TRUE(second["messages"][0]["content"].get<std::string>().find(std::string("\n【OCR提取的文字如下】\n") +
                                                                        "{\"name\":\"Tony\",\"company\":\"甲乙五金\",}") !=
              std::string::npos);

  const QString file = cache_file_of(a);
  ASSERT_TRUE(QFile::exists(file));
  // Records hold names and phone numbers, so file and folder are open to their owner alone.
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(OCR_CACHE_DIR), 0700u);
  EXPECT_EQ(ojson::parse(wf.read(file).toStdString()), rec);
  EXPECT_TRUE(wf.read(file).contains("李四"));  // written as it is, not escaped

  // The same bytes under another name are a hit: no request, no recognition line.
  QFile::copy(a, "copy of a.png");
  const int before = zp.count() + ds.count();
  log.clear();
  // The mode is not part of the cache key. This call asks for a transcript and still gets the
  // stored fields record, whole.
  EXPECT_EQ(recognize_screenshot(S("copy of a.png"), false, "transcribe"), rec);
  EXPECT_EQ(zp.count() + ds.count(), before);
  EXPECT_TRUE(log.contains(S("[识图缓存] 命中，跳过识图：copy of a.png")));
  EXPECT_FALSE(log.contains(S("[识图] mode=")));
}

// When the fields step leaves the chat empty, the picture may be read a second time just for its
// conversation. The cases show when that happens and how lines that repeat the card are removed
// from the transcript.
TEST_F(RecognitionTest, ChatBackfill) {
  // A phone number marks the first record as a profile card, so it gets no second reading. Name
  // and company alone do not, so the other two are transcribed. In the last, 张三 and 甲乙 repeat the
  // record's fields and "1380013 8000" counts as a phone number, which leaves no conversation.
  const struct {
    const char* what;
    const char* fields;      // the second stage's answer
    const char* transcript;  // the transcribe-mode answer, or null for none
    const char* chat;        // the record's chat
    const char* log;
    int transcribes;
  } cases[] = {
      {"profile card", R"({"name":"张三","phone":"13800138000","chat":""})", nullptr, "",
       "[转写补刀] 已抽出资料卡字段（电话/微信/标签），判定为资料卡，跳过补刀", 0},
      {"lost conversation", R"({"name":"张三","company":"甲乙","chat":""})", "【客户】张三\n【客户】在吗\n销售：在的",
       "【客户】在吗\n【销售】在的", "[转写补刀] 丢弃资料卡回显 1 行", 1},
      {"only card echo", R"({"name":"张三","company":"甲乙","chat":""})", "【客户】张三\n【不清】甲乙\n【客户】1380013 8000",
       "", "[转写补刀] 清完全为资料卡回显，按无对话处理", 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // n goes into both name and colour, so no case finds the cached record of the one before.
    const QString img = image(QStringLiteral("b%1.png").arg(n), qRgb(50, 60, 70 + n));
    ++n;
    const int transcribes_before = vision(TRANSCRIBE);
    zp.push_for(VISION, FIELDS, test::chat_reply("备注：张三 甲乙"));
    zp.push_for(TEXT, SECOND, test::chat_reply(c.fields));
    // The profile card has no transcript scripted; a request for one would get the default 500 and
    // show up in the count.
    if (c.transcript) zp.push_for(VISION, TRANSCRIBE, test::chat_reply(c.transcript));
    test::LogCapture log;
    const ojson rec = recognize_screenshot(img);
    EXPECT_EQ(rec["chat"], c.chat);
    EXPECT_TRUE(log.contains(S(c.log))) << log.lines().join("\n").toStdString();
    EXPECT_EQ(vision(TRANSCRIBE) - transcribes_before, c.transcribes);
    // Cached with the backfilled chat, since the name is filled.
    ASSERT_TRUE(QFile::exists(cache_file_of(img)));
    EXPECT_EQ(ojson::parse(wf.read(cache_file_of(img)).toStdString()), rec);
  }
}

TEST_F(RecognitionTest, TranscribeMode) {
  const QString img = image("t.png", qRgb(1, 2, 3));
  // The heading line and the final line break are both expected to disappear from the transcript.
  zp.push_for(VISION, TRANSCRIBE, test::chat_reply("# 转写\n【客户】你们展位多少钱？\n【销售】光地1380一平\n"));
  EXPECT_EQ(recognize_screenshot(img, false, "transcribe"), J(R"({"chat":"【客户】你们展位多少钱？\n【销售】光地1380一平"})"));
  EXPECT_EQ(ds.count(), 0);  // transcription asks only the second vendor

  // An empty transcript: a chat-only record, no backfill, nothing cached.
  const QString empty = image("t2.png", qRgb(4, 5, 6));
  zp.push_for(VISION, TRANSCRIBE, test::chat_reply("# 只有标题"));
  EXPECT_EQ(recognize_screenshot(empty, false, "transcribe"), J(R"({"chat":""})"));
  // One request for each of the two images so far: the empty transcript was not asked for again.
  EXPECT_EQ(vision(TRANSCRIBE), 2);
  EXPECT_FALSE(QFile::exists(cache_file_of(empty)));

  // An answer that opens with "{" after blanks goes through the second stage.
  const QString js = image("t3.png", qRgb(7, 8, 9));
  zp.push_for(VISION, TRANSCRIBE, test::chat_reply("  \n{\"chat\":\"x\"}"));
  zp.push_for(TEXT, SECOND, test::chat_reply(R"({"name":"王五","chat":"【客户】好"})"));
  const ojson rec = recognize_screenshot(js, false, "transcribe");
  EXPECT_EQ(rec["name"], "王五");
  EXPECT_EQ(rec["chat"], "【客户】好");
}

// A failed reading must stay repeatable. Were it cached, the same picture would return the failure
// even after the vendors recovered.
TEST_F(RecognitionTest, FailuresAreFreshRecordsAndNeverCached) {
  // Neither engine answers: no second reading of a failed one, nothing stored.
  const QString img = image("f.png", qRgb(9, 9, 9));
  test::LogCapture log;
  const ojson rec = recognize_screenshot(img);
  EXPECT_EQ(rec, J(R"({"name":"","company":"","chat":"","error":"ALL_API_FAILED"})"));
  EXPECT_EQ(vision(TRANSCRIBE), 0);
  EXPECT_FALSE(QFile::exists(cache_file_of(img)));

  // A rescued record that carries an error is not stored, though its name is filled.
  const QString r = image("r.png", qRgb(8, 8, 8));
  zp.push_for(VISION, FIELDS, test::chat_reply("这张截图上没有任何结构化的内容，只有一些零散的文字：张三 甲乙五金 你好"));
  // The text above holds no JSON and goes to the rescue model, whose answer fills the name but
  // also carries an error.
  ds.push_for("deepseek-chat", RESCUE, test::chat_reply(R"({"name":"张三","company":"甲乙","chat":"","error":"x"})"));
  // This reply is meant to stay unused. If the chat were read again, it would appear in the record
  // and raise the count checked below.
  zp.push_for(VISION, TRANSCRIBE, test::chat_reply("【客户】你好"));
  const ojson rescued = recognize_screenshot(r);
  EXPECT_EQ(rescued["error"], "x");
  EXPECT_EQ(rescued["chat"], "");  // a failed reading gets no second reading of its chat
  EXPECT_EQ(vision(TRANSCRIBE), 0);
  EXPECT_FALSE(QFile::exists(cache_file_of(r)));
}

// The fields step failing is a failed reading: no chat is read in its place, nothing is
// cached, and the same picture is read again next time.
TEST_F(RecognitionTest, AFailedFieldsStepIsAFailureNeverCached) {
  // Each answer breaks a rule of the second stage in its own way: no answer at all, text in front
  // of the JSON, and a chat that is a list instead of a string.
  const struct {
    const char* what;
    std::optional<const char*> answer;  // none: the text model answers 500
  } cases[] = {
      {"the text model fails", std::nullopt},
      {"a sentence before the JSON", R"(好的，结果如下：{"name":"王海","company":"联科电子"})"},
      {"chat given as a list", R"({"name":"王海","company":"联科电子","chat":["【客户】在吗"]})"},
  };
  // A transcript is on offer throughout, so a backfill after a failed fields step would succeed
  // and be seen, not fail unnoticed.
  zp.set_default_for(VISION, TRANSCRIBE, test::chat_reply("【客户】光地展位多少钱一平米？"));
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString img = image(QStringLiteral("fs%1.png").arg(n), qRgb(20, 30, 40 + n));
    ++n;
    zp.push_for(VISION, FIELDS, test::chat_reply("备注：王海 联科电子"));
    if (c.answer) zp.push_for(TEXT, SECOND, test::chat_reply(*c.answer));
    const int transcribes = vision(TRANSCRIBE);
    const ojson failed = recognize_screenshot(img);
    EXPECT_EQ(failed.value("error", std::string()), "FIELDS_FAILED");
    EXPECT_FALSE(is_useful_record(failed));
    EXPECT_EQ(failed.value("chat", std::string()), "");
    EXPECT_EQ(vision(TRANSCRIBE), transcribes);
    EXPECT_FALSE(QFile::exists(cache_file_of(img)));
    // Healthy again: the picture is read, not answered from a cache.
    zp.push_for(VISION, FIELDS, test::chat_reply("备注：王海 联科电子"));
    zp.push_for(TEXT, SECOND, test::chat_reply(R"({"name":"王海","company":"联科电子","chat":"【客户】在吗"})"));
    // The same bytes as the failed call, so this result depends on the failure having left no
    // cache entry behind.
    const ojson read = recognize_screenshot(img);
    EXPECT_EQ(read["name"], "王海");
    EXPECT_FALSE(read.contains("error"));
    EXPECT_TRUE(QFile::exists(cache_file_of(img)));
  }
}

// Paths whose bytes cannot be read end in OCR_ERROR without a request. Files that can be read are
// sent even when they are no image, because recognition does not decode them first.
TEST_F(RecognitionTest, BadFiles) {
  QDir().mkpath("folder.png");
  QFile bad("text.png");
  bad.open(QIODevice::WriteOnly);
  bad.write("not an image at all");
  bad.close();
  // Opening the temporary for writing creates the file, and its destructor closes it again with
  // nothing in it.
  QFile("empty.png").open(QIODevice::WriteOnly);
  for (const char* path : {"missing.png", "folder.png"}) {
    SCOPED_TRACE(path);
    test::LogCapture log;
    EXPECT_EQ(recognize_screenshot(S(path)), J(R"({"name":"","company":"","chat":"","error":"OCR_ERROR"})"));
    EXPECT_TRUE(log.contains(S("[OCR网络异常] ")));
  }
  EXPECT_EQ(zp.count() + ds.count(), 0);
  // The cache folder may be absent or present but empty; both mean nothing was stored.
  EXPECT_FALSE(QDir(OCR_CACHE_DIR).exists() && !QDir(OCR_CACHE_DIR).isEmpty());
  // Readable files go to the engines as they are; the answer decides.
  zp.set_default_for(VISION, FIELDS, test::chat_reply("备注：张三 甲乙"));
  zp.set_default_for(TEXT, SECOND, test::chat_reply(R"({"name":"张三","phone":"1"})"));
  for (const char* path : {"text.png", "empty.png"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(recognize_screenshot(S(path))["name"], "张三");
    EXPECT_TRUE(QFile::exists(cache_file_of(S(path))));
  }
  const ojson body = ojson::parse(zp.requests(ZP).at(0).body);
  // The bytes are sent as they are in base64, and the address says image/jpeg whatever they
  // contain. The image is part 1 of the content, after the prompt in part 0.
  EXPECT_EQ(body["messages"][0]["content"][1]["image_url"]["url"],
            "data:image/jpeg;base64," + QByteArray("not an image at all").toBase64().toStdString());
}

TEST_F(RecognitionTest, WholeFileReads) {
  QDir().mkpath("folder");
  QByteArray big(100000, '\0');
  // The step of 7 runs through all 256 byte values, zero and line breaks included, so a read that
  // stops at or converts one of them is caught.
  for (int i = 0; i < big.size(); ++i) big[i] = char(i * 7);
  wf.write("big.bin", big);
  wf.write("empty.bin", QByteArray());
  QFile cmdline("/proc/self/cmdline");  // no size of its own, yet content
  ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
  const QByteArray args = cmdline.readAll();
  // Unreadable and empty are different results: nullopt for a missing file, a folder or an empty
  // path, and an empty array for a file with no bytes.
  const struct {
    const char* path;
    std::optional<QByteArray> bytes;
  } cases[] = {
      {"missing.bin", std::nullopt}, {"folder", std::nullopt}, {"", std::nullopt},
      {"empty.bin", QByteArray()},   {"big.bin", big},         {"/proc/self/cmdline", args},
  };
  for (const auto& c : cases) EXPECT_EQ(read_whole_file(S(c.path)), c.bytes) << c.path;
}

TEST_F(RecognitionTest, BrokenCacheFilesAreMisses) {
  const QString img = image("c.png", qRgb(3, 3, 3));
  zp.set_default_for(VISION, FIELDS, test::chat_reply("备注：张三 甲乙"));
  zp.set_default_for(TEXT, SECOND, test::chat_reply(R"({"name":"张三","company":"甲乙","phone":"1"})"));
  const QString file = cache_file_of(img);
  // The second entry is valid JSON, yet name, company and chat are all empty, so it counts as
  // useless despite its phone. The others are an array, a cut-off object and plain text.
  for (const char* stored : {"[1,2]", R"({"name":"","company":"","chat":"","phone":"1"})", "{\"name\":", "not json"}) {
    SCOPED_TRACE(stored);
    QDir().mkpath(OCR_CACHE_DIR);
    // Overwrites the good record the previous round stored, so each round starts from a broken
    // file.
    wf.write(file, stored);
    const int before = zp.count_for(VISION, FIELDS);
    EXPECT_EQ(recognize_screenshot(img)["name"], "张三");
    // Exactly one more vision request proves the stored file was not used; the next check shows it
    // was replaced.
    EXPECT_EQ(zp.count_for(VISION, FIELDS), before + 1);
    EXPECT_EQ(ojson::parse(wf.read(file).toStdString())["name"], "张三");
  }
  // A stored chat-only record serves a later fields-mode call as it is.
  wf.write(file, R"({"chat":"【客户】在"})");
  EXPECT_EQ(recognize_screenshot(img), J(R"({"chat":"【客户】在"})"));
}

// Each image is recognized and cached on its own, then the records are merged in list order.
TEST_F(RecognitionTest, ListsOfImages) {
  const QString one = image("l1.png", qRgb(11, 0, 0));
  const QString two = image("l2.png", qRgb(12, 0, 0));
  const QString three = image("l3.png", qRgb(13, 0, 0));
  zp.push_for(VISION, FIELDS, test::chat_reply("备注：张三 甲乙"));
  zp.push_for(TEXT, SECOND, test::chat_reply(R"({"name":"张三","chat":"【客户】一","sent_reply":"甲",
      "entities":["甲乙有限公司"]})"));
  zp.push_for(VISION, FIELDS, test::chat_reply("备注：张三 甲乙"));
  zp.push_for(TEXT, SECOND, test::chat_reply(R"({"company":"乙","phone":"1","chat":"","entities":["甲乙有限公司","丙厂"]})"));
  zp.push_for(VISION, FIELDS, test::chat_reply("备注：张三 甲乙"));
  zp.push_for(TEXT, SECOND, test::chat_reply(R"({"name":"李四","company":"丙","chat":"【客户】三","sent_reply":"乙"})"));
  const ojson merged = recognize_screenshot(QStringList{one, two, three});
  // For name, company and phone the first filled value wins: 李四 and 丙 from the third image lose.
  // sent_reply goes the other way and the last one, 乙, stays. Chats are joined in order, skipping
  // the empty one, and the repeated entity appears once.
  EXPECT_EQ(merged, J(R"({"name":"张三","company":"乙","full_name":"","phone":"1","chat":"【客户】一\n【客户】三",
      "sent_reply":"乙","wechat":"","tags":"","brand":"","entities":["甲乙有限公司","丙厂"]})"));
  EXPECT_EQ(vision(TRANSCRIBE), 0);  // the second image is a profile card
  for (const QString& p : {one, two, three}) EXPECT_TRUE(QFile::exists(cache_file_of(p)));
  // Three images, three files: the merged record itself is not stored.
  EXPECT_EQ(QDir(OCR_CACHE_DIR).entryList(QDir::Files).size(), 3);

  const int before = zp.count() + ds.count();
  // No images still give a complete record with every field empty, and no request is made.
  EXPECT_EQ(recognize_screenshot(QStringList{}), J(R"({"name":"","company":"","full_name":"","phone":"","chat":"",
      "sent_reply":"","wechat":"","tags":"","brand":"","entities":[]})"));
  EXPECT_EQ(zp.count() + ds.count(), before);
}

TEST_F(RecognitionTest, AnswerExtraction) {
  // Any rescue answers with this company, so seeing it in a result means the text went through the
  // rescue model.
  ds.set_default_for("deepseek-chat", RESCUE, test::chat_reply(R"({"company":"救回公司"})"));
  const std::string huge(15 * 1024 * 1024, 'x');
  // A finished record comes back for missing or empty content and after a rescue. An array, or one
  // object with text around it, gives none. Empty content is an error in fields mode but a valid
  // empty result in transcribe mode.
  const struct {
    const char* what;
    ojson answer;
    const char* mode;
    bool record;           // a finished record comes back
    const char* company;   // its company, when it is one
    const char* error;     // its error, when it is one
  } cases[] = {
      {"no choices", J(R"({"error":"x"})"), "fields", true, "", "OCR_FAILED_NEED_MANUAL"},
      {"empty content", J(R"({"choices":[{"message":{"content":""}}]})"), "fields", true, "", "OCR_FAILED_NEED_MANUAL"},
      {"empty transcript", J(R"({"choices":[{"message":{"content":""}}]})"), "transcribe", true, "", ""},
      {"a JSON array", J(R"({"choices":[{"message":{"content":"[1,2]"}}]})"), "fields", false, "", ""},
      {"two objects", J(R"({"choices":[{"message":{"content":"{\"a\":1} 以及 {\"b\":2}，这是两段识别结果的原文"}}]})"),
       "fields", true, "救回公司", ""},
      {"text around", J(R"({"choices":[{"message":{"content":"结果如下：{\"company\":\"甲\",\n\"chat\":\"a\nb\u0001\"} 完"}}]})"),
       "fields", false, "", ""},
      {"15 MB of text", ojson{{"choices", {{{"message", {{"content", huge}}}}}}}, "fields", true, "救回公司", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::LogCapture log;
    const auto [rec, text] = _ocr_extract_text(c.answer, S(c.mode));
    ASSERT_EQ(rec.has_value(), c.record);
    if (rec) {
      EXPECT_EQ((*rec).value("company", std::string()), c.company);
      EXPECT_EQ((*rec).value("error", std::string()), c.error);
    }
  }
  // The rescue is sent at most 6000 characters of the huge text.
  const auto rescues = ds.requests("/chat/completions");
  ASSERT_FALSE(rescues.empty());
  // The huge text is the last case, so back() is its request. 6000 characters of x are 6000 bytes,
  // which leaves room for the prompt below 20000.
  EXPECT_LT(rescues.back().body.size(), 20000u);
}

TEST_F(RecognitionTest, SecondStage) {
  const char* SCREEN = "备注：3.15 李四 甲乙五金";
  const struct {
    const char* what;
    const char* answer;  // null: both routes fail, the gateway answers with its failure text
    const char* name;    // empty: the six-key empty result
  } cases[] = {
      {"whole", R"({"name":"王五","chat":"【客户】好 \u0001 😀"})", "王五"},
      {"one brace short", R"({"name":"王五","x":{"y":1})", "王五"},
      {"two braces short", R"({"name":"王五","x":{"y":1)", "王五"},
      {"fenced", "```json\n{\"name\":\"Amy\"}\n```", "李四"},
      {"sentence around", R"(好的：{"name":"王五"})", ""},
      {"an array", R"([{"name":"王五"}])", ""},
      {"raw control character", "{\"name\":\"王\x01五\"}", ""},
      {"cut inside a string", R"({"name":"王)", ""},
      {"gateway failure", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // With nothing scripted, the text model gets the default 500 from both vendors.
    if (c.answer) zp.push_for(TEXT, SECOND, test::chat_reply(c.answer));
    test::LogCapture log;
    const ojson rec = _ocr_second_stage(S(SCREEN), false);
    if (*c.name) {
      EXPECT_EQ(rec["name"], c.name);
      // entities is filled in as a default on success and is absent from the failure result, so it
      // tells the two apart.
      EXPECT_TRUE(rec.contains("entities"));
    } else {
      EXPECT_EQ(rec, J(R"({"name":"","company":"","full_name":"","phone":"","chat":"","sent_reply":"",
          "error":"FIELDS_FAILED"})"));
      EXPECT_TRUE(log.contains(S("[识图JSON解析失败] ")));
    }
  }
}

// Every reply is computed from its request, so a record that got mixed up between threads would
// carry the wrong number.
TEST_F(RecognitionTest, SeveralCallsAtOnce) {
  test::ScriptedReply echo;
  // The second stage names the company after the vision answer it was given.
  echo.body_fn = [](const httplib::Request& req) {
    const std::string body = req.body;
    // The tag is "IMG" plus one digit, four bytes, which is why i must stay below 10.
    const auto at = body.find("IMG");
    const std::string tag = at == std::string::npos ? "?" : body.substr(at, 4);
    // The phone makes each record a profile card, so the missing chat triggers no backfill
    // request.
    return J8(ojson{{"choices", {{{"message", {{"content", J8(ojson{{"company", tag}, {"name", "张三"}, {"phone", "1"}})}}},
                                   {"finish_reason", "stop"}}}}});
  };
  zp.set_default_for(TEXT, SECOND, echo);
  std::vector<QString> paths;
  for (int i = 0; i < 5; ++i) paths.push_back(image(QStringLiteral("p%1.png").arg(i), qRgb(100 + i, 0, 0)));
  // Each vision answer carries its image's number, read from the data URL's bytes.
  test::ScriptedReply vision_echo;
  std::map<std::string, std::string> tag_of;
  for (int i = 0; i < 5; ++i) {
    QFile f(paths[size_t(i)]);
    f.open(QIODevice::ReadOnly);
    tag_of[f.readAll().toBase64().toStdString()] = "IMG" + std::to_string(i);
  }
  // The map is captured by copy, so the handler has its own and does not depend on the local
  // variable.
  vision_echo.body_fn = [tag_of](const httplib::Request& req) {
    std::string tag = "?";
    for (const auto& [b64, t] : tag_of)
      if (req.body.find(b64) != std::string::npos) tag = t;
    return J8(ojson{{"choices", {{{"message", {{"content", "备注：张三 " + tag}}}, {"finish_reason", "stop"}}}}});
  };
  zp.set_default_for(VISION, FIELDS, vision_echo);

  // Sized before the threads start: each writes just its own element, so no lock is needed and
  // nothing is reallocated meanwhile.
  std::vector<ojson> results(7);
  std::vector<std::thread> threads;
  // Five images, plus two more calls on the bytes of the first: one cache file, whole.
  for (size_t i = 0; i < 7; ++i)
    threads.emplace_back([&, i] { results[i] = recognize_screenshot(paths[i < 5 ? i : 0]); });
  // Results and cache files are read after every thread has ended.
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(results[i]["company"], "IMG" + std::to_string(i < 5 ? i : 0)) << i;
  EXPECT_EQ(ojson::parse(wf.read(cache_file_of(paths[0])).toStdString())["company"], "IMG0");
  // Seven calls on five different contents leave five files. Hidden entries are listed too, so a
  // leftover temporary starting with a dot would be counted.
  EXPECT_EQ(QDir(OCR_CACHE_DIR).entryList(QDir::Files | QDir::Hidden).size(), 5);  // no temporary file left
}

}  // namespace
}  // namespace vm
