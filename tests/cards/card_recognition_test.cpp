// The recognition stage of a card run against fake vision vendors on 127.0.0.1: long
// images read by slices (5 at a time, out of order), several screenshots (3 at a time),
// the quality gate, bad files and failing engines.
#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>
#include <atomic>
#include <thread>

#include "ai/vision_race.h"
#include "cards/card_recognition.h"
#include "core/timings.h"
#include "drawn_images.h"
#include "qstring_print.h"
#include "support/fake_ai_vendors.h"
#include "support/log_capture.h"
#include "support/work_folder.h"
#include "vision_markers.h"

namespace vm {
namespace {

using namespace std::chrono_literals;

using namespace test::vision;

QString S(const char* s) { return QString::fromUtf8(s); }
// A chat completion body with finish reason "stop", which marks the answer as complete. The test
// of cut slices builds the same body with "length".
std::string answer(const std::string& content) {
  return ojson{{"choices", {{{"message", {{"content", content}}}, {"finish_reason", "stop"}}}}}.dump();
}

// The image a vision request carries.
QImage image_of(const httplib::Request& req) {
  // Takes the first data URL in the body: 7 is the length of "base64,", and the data runs up to
  // the closing quote of the JSON string. A body without one gives a null image, which the callers
  // turn into -1.
  const auto at = req.body.find("base64,");
  if (at == std::string::npos) return {};
  const auto end = req.body.find('"', at);
  return QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(req.body.substr(at + 7, end - at - 7))));
}

// Requests of one kind under way at once, and the most seen.
struct InFlight {
  // Atomic because requests under way together are counted from different threads.
  std::atomic<int> now{0}, most{0};
  void enter() {
    const int n = ++now;
    int m = most;
    // A failed exchange reloads `m` with the current peak. With n = 3 and m = 2, if another thread
    // has just stored 4, `m` becomes 4 and the loop ends without lowering the peak.
    while (n > m && !most.compare_exchange_weak(m, n)) {
    }
  }
  void leave() { --now; }
};

// Points both engines at fake vendors that answer 500 unless a test scripts a reply, so an
// unplanned request shows up as a failed reading. The hooks of `recognize` collect what the run
// reports in `progress`, `failed` and `partly`, which a test must clear itself when it runs
// recognition more than once.
class CardRecognitionTest : public test::WorkFolderTest {
 protected:
  void SetUp() override {
    Timings t;
    t.vision_head_start = 10000ms;  // the first vendor never joins
    // The waits are far above the few dozen milliseconds the scripted answers sleep, so no timeout
    // decides a result here.
    t.vision_race_wait = 10000ms;
    t.vision_transcribe_wait = 10000ms;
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
    ds.set_default("/chat/completions", test::json_reply(500, "{}"));
    zp.set_default(ZP, test::json_reply(500, "{}"));
  }
  // Engines that fail at once: the race and the backfill give up soon.
  static void failing_engines() {
    // Starts from the timings set in `SetUp` and shortens only three. The short head start lets
    // the other vendor join, and the short waits keep a run without any good answer to a fraction
    // of a second.
    Timings t = timings();
    t.vision_head_start = 50ms;
    t.vision_race_wait = 300ms;
    t.vision_transcribe_wait = 300ms;
    set_timings(t);
  }
  void TearDown() override {
    // The order matters: held replies are let go, the engine threads get time to finish, and only
    // then do the servers stop and the timings go back. An engine still running would otherwise
    // lose its vendor or see the timings change under it.
    zp.release();
    ds.release();
    wait_for_vision_engines(10s);
    _reset_vision_exit();  // the next test in this process starts its engines again
    zp.stop();
    ds.stop();
    set_timings(Timings{});
  }

  // Card fields of a long image's first slice.
  void first_slice_answers() {
    // A reading takes two requests: the vision model gives plain text, then the text model turns
    // it into the JSON record. Both must be scripted for a card to come out.
    zp.set_default_for(VISION, FIELDS, test::chat_reply("备注：张三 甲乙五金"));
    zp.set_default_for(TEXT, SECOND,
                       test::chat_reply(R"({"name":"张三","company":"甲乙五金","chat":"【客户】首片的第一句话"})"));
  }
  // Every further slice is answered with the row it starts at, the upper ones slowest.
  void slice_answers() {
    test::ScriptedReply r;
    r.body_fn = [this](const httplib::Request& req) {
      transcribing.enter();
      const QImage img = image_of(req);
      // The drawn image encodes its own row numbers, so the top row of a slice tells where in the
      // long image it was cut.
      const int row = img.isNull() ? -1 : test::row_index(img, 0);
      // Row 0 would wait 60 ms, row 8000 waits 40 ms and anything from row 24000 on does not wait.
      // Lower slices therefore tend to overtake upper ones, which puts the ordering of the results
      // to the test.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::max(0, 60 - row / 400)));
      transcribing.leave();
      return answer(QStringLiteral("【客户】从第%1行开始的话").arg(row).toStdString());
    };
    zp.set_default_for(VISION, TRANSCRIBE, r);
  }
  // Screenshot n (drawn in red n) is answered as company IMGn, the first ones slowest.
  void screenshot_answers(int count) {
    test::ScriptedReply vision;
    vision.body_fn = [this, count](const httplib::Request& req) {
      reading.enter();
      const QImage img = image_of(req);
      // Undoes the colouring done in `screenshots`: a red of 190 is screenshot 19.
      const int n = img.isNull() ? -1 : qRed(img.pixel(0, 0)) / 10;
      // With 20 screenshots the first waits 60 ms and the last 3 ms, so answers arrive out of
      // order within a batch.
      std::this_thread::sleep_for(std::chrono::milliseconds(3 * std::max(0, count - n)));
      reading.leave();
      return answer("备注：张三 IMG" + std::to_string(n));
    };
    zp.set_default_for(VISION, FIELDS, vision);
    test::ScriptedReply fields;
    fields.body_fn = [](const httplib::Request& req) {
      // The text request carries the vision answer, so the tag written there is found again here.
      // The minus sign is accepted too, since an unreadable picture is tagged IMG-1.
      size_t at = req.body.find("IMG") + 3, end = at;
      while (end < req.body.size() && (std::isdigit(static_cast<unsigned char>(req.body[end])) || req.body[end] == '-')) ++end;
      const std::string tag = "IMG" + req.body.substr(at, end - at);
      // IMG0 has no sent reply and every other one has its own, so the merged record shows which
      // screenshot the reply was taken from.
      return answer(ojson{{"company", tag}, {"name", "张三"}, {"sent_reply", tag == "IMG0" ? "" : "回" + tag},
                          {"chat", "【客户】" + tag + "的报价多少"}}
                        .dump());
    };
    zp.set_default_for(TEXT, SECOND, fields);
  }

  QStringList screenshots(int count) {
    QStringList paths;
    for (int i = 0; i < count; ++i) {
      QImage img(400, 300, QImage::Format_RGB32);
      // The index is stored as red i * 10. It must stay at 25 or below, because a colour channel
      // ends at 255 and 26 would wrap round to a wrong number.
      img.fill(qRgb(i * 10, 0, 0));
      paths << test::save_upload(img, QStringLiteral("shot%1.png").arg(i));
    }
    return paths;
  }

  // A `cid` of 0 stands for a new card, any other for the open customer's page, where a failed
  // reading ends the run. The result is empty when the run was stopped or ended that way.
  std::optional<Recognized> recognize(const QStringList& images, qint64 cid = 0) {
    RecognitionHooks hooks;
    hooks.cid = [cid] { return cid; };
    hooks.stopped = [this] { return stop.load(); };
    hooks.progress = [this](const QString& m) {
      progress << m;
      // Raising the stop inside the progress hook places it at an exact step of the run, with no
      // dependence on timing.
      if (stop_at_progress.size() && m.startsWith(stop_at_progress)) stop = true;
    };
    hooks.failed = [this](const QString& m) { failed << m; };
    hooks.partly_read = [this](const QString& m) { partly << m; };
    return CardRecognition(images, hooks)._recognize_all_images();
  }

  test::FakeVendor ds, zp;
  InFlight transcribing, reading;
  std::atomic<bool> stop{false};
  // Start of the progress message that triggers the stop; empty for no stop.
  QString stop_at_progress;
  QStringList progress, failed, partly;
};

TEST_F(CardRecognitionTest, LongImageBySlices) {
  first_slice_answers();
  slice_answers();
  const QString path = test::save_upload(test::row_indexed_image(1080, 16000), QStringLiteral("long.png"));
  test::LogCapture log;
  const auto rec = recognize({path});
  ASSERT_TRUE(rec);
  ASSERT_EQ(rec->size(), 1u);
  EXPECT_EQ(rec->at(0).first, path);
  const ojson& r = rec->at(0).second;
  EXPECT_EQ(r["name"], "张三");
  EXPECT_EQ(r["company"], "甲乙五金");
  EXPECT_EQ(r["is_long_image"], true);
  // The first slice, then the others in slice order, however they were answered.
  const QStringList lines = QString::fromStdString(r["chat"].get<std::string>()).split('\n');
  // The first slice is read with the fields prompt and not transcribed, hence the one added.
  const int slices = zp.count_for(VISION, TRANSCRIBE) + 1;
  // With a pool of five, at least ten slices are needed for the order and the limit below to mean
  // something.
  ASSERT_GE(slices, 10);
  ASSERT_EQ(lines.size(), slices);
  EXPECT_EQ(lines[0], S("【客户】首片的第一句话"));
  int last_row = 0;
  for (int i = 1; i < lines.size(); ++i) {
    // The six characters 【客户】从第 are skipped and the text up to 行 is kept, so "【客户】从第3000行开始的话"
    // gives 3000.
    const int row = lines[i].mid(6).section(S("行"), 0, 0).toInt();
    // Strictly rising rows prove both the order and that no slice was entered twice.
    EXPECT_GT(row, last_row) << lines[i].toStdString();
    last_row = row;
  }
  EXPECT_LE(transcribing.most.load(), 5);
  EXPECT_EQ(progress, QStringList({S("正在识别截图..."), S("长图分段解析：先识别首片…"),
                                   QStringLiteral("正在转写其余 %1 片对话…").arg(slices - 1)}));
  EXPECT_TRUE(log.contains(S("[长图] 首片识别：公司=「甲乙五金」全称=「空」")));
  EXPECT_TRUE(log.contains(S("[转写] long_slice_2.png → chat ")));
  EXPECT_EQ(test::upload_names(), QStringList({"long.png"}));  // the slices are gone, the image stays
}

TEST_F(CardRecognitionTest, StopWhileSlicesAreRead) {
  first_slice_answers();
  slice_answers();
  // This message comes just before the remaining slices are sent, so the stop falls between the
  // first slice and the transcription.
  stop_at_progress = S("正在转写其余");
  const QString path = test::save_upload(test::row_indexed_image(1080, 8000), QStringLiteral("long.png"));
  const auto rec = recognize({path});
  EXPECT_FALSE(rec);  // what a stopped reading gave is no card
  // The first slice had already been read, yet nothing further is asked for.
  EXPECT_EQ(zp.count_for(VISION, TRANSCRIBE), 0);
  EXPECT_EQ(failed, QStringList({S("已停止")}));
  EXPECT_EQ(test::upload_names(), QStringList({"long.png"}));
}

TEST_F(CardRecognitionTest, FirstSliceFailingLeavesNoSliceFiles) {
  // No fields answer at all: the first slice's record fails, the image still yields its pair.
  failing_engines();
  // Transcription would succeed if it were asked for, so the zero count below shows that it was
  // never tried.
  slice_answers();
  const QString path = test::save_upload(test::row_indexed_image(1080, 8000), QStringLiteral("long.png"));
  const auto rec = recognize({path});
  ASSERT_TRUE(rec);
  ASSERT_EQ(rec->size(), 1u);
  // Whose screenshot it is was never read: the image is a failed reading, and the rest
  // of it is not asked for.
  EXPECT_EQ(rec->at(0).second.value("error", std::string()), "ALL_API_FAILED");
  EXPECT_EQ(zp.count_for(VISION, TRANSCRIBE), 0);
  EXPECT_EQ(test::upload_names(), QStringList({"long.png"}));
}

// Later slices the vendor cut are told by number; what the others read is kept.
TEST_F(CardRecognitionTest, SlicesThatCouldNotBeReadAreToldAndTheOthersKept) {
  first_slice_answers();
  test::ScriptedReply r;
  r.body_fn = [](const httplib::Request& req) {
    const QImage img = image_of(req);
    const int row = img.isNull() ? -1 : test::row_index(img, 0);
    const std::string text = QStringLiteral("【客户】从第%1行开始的话").arg(row).toStdString();
    // Slices starting above row 4000 are answered in full. The lower ones carry text as well, but
    // their finish reason "length" marks them as cut, and a cut text must not be entered.
    if (row < 4000) return answer(text);
    return ojson{{"choices", {{{"message", {{"content", text}}}, {"finish_reason", "length"}}}}}.dump();
  };
  zp.set_default_for(VISION, TRANSCRIBE, r);
  const QString path = test::save_upload(test::row_indexed_image(1080, 8000), QStringLiteral("long.png"));
  const auto rec = recognize({path}, 7);
  ASSERT_TRUE(rec);
  ASSERT_EQ(rec->size(), 1u);
  const ojson& got = rec->at(0).second;
  EXPECT_FALSE(got.contains("error"));
  EXPECT_EQ(got["name"], "张三");
  std::vector<int> rows;
  // The expected result is worked out from the requests themselves, so the test does not depend on
  // where the slicer cuts.
  for (const test::RecordedRequest& q : zp.requests(ZP)) {
    if (q.prompt.find(TRANSCRIBE) == std::string::npos) continue;
    const auto at = q.body.find("base64,");
    const auto end = q.body.find('"', at);
    rows.push_back(test::row_index(
        QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(q.body.substr(at + 7, end - at - 7)))), 0));
  }
  // Requests are recorded as they arrive, which need not be slice order. Sorting by starting row
  // restores it.
  std::sort(rows.begin(), rows.end());
  ASSERT_GE(rows.size(), 3u);
  QStringList unread;
  QString kept = S("【客户】首片的第一句话");
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] >= 4000)
      unread << QString::number(i + 2);
    else
      kept += QStringLiteral("\n【客户】从第%1行开始的话").arg(rows[i]);
  }
  // Guards the test itself: if no slice started at row 4000 or below it, nothing would have been
  // cut.
  ASSERT_FALSE(unread.isEmpty());
  EXPECT_EQ(QString::fromStdString(got["chat"].get<std::string>()), kept);
  EXPECT_EQ(partly, QStringList{QStringLiteral("长图共 %1 段，第 %2 段没能识别，这部分对话没有录入；稍后重新发送这张截图可补齐")
                                    .arg(rows.size() + 1)
                                    .arg(unread.join(S("、")))});
  EXPECT_TRUE(failed.isEmpty());
}

// On a customer's page a screenshot nothing could be read from ends the run and says so;
// for a new card the failed reading goes on to the card's own check.
TEST_F(CardRecognitionTest, OnACustomersPageAReadingThatFailedEndsTheRun) {
  // In this order: a case's vendor scripts stay for the cases after it.
  const struct {
    const char* what;
    std::function<QStringList()> setup;
    const char* reason;
  } cases[] = {
      {"every engine fails",
       [this] {
         failing_engines();
         return screenshots(1);
       },
       "识图服务没有给出完整结果，请稍后重新发送"},
      {"two screenshots, neither read",
       [this] {
         failing_engines();
         return screenshots(2);
       },
       "识图服务没有给出完整结果，请稍后重新发送"},
      {"the fields step fails",
       [this] {
         zp.set_default_for(VISION, FIELDS, test::chat_reply("备注：王海 联科电子"));
         // Scripted to succeed, so that a second reading for the chat would be noticed in the
         // request count at the end.
         zp.set_default_for(VISION, TRANSCRIBE, test::chat_reply("【客户】光地展位多少钱一平米？"));
         // The chat is a list where text is expected, so this record is not accepted although it
         // is valid JSON with a name.
         zp.set_default_for(TEXT, SECOND, test::chat_reply(R"({"name":"王海","chat":["【客户】在吗"]})"));
         return screenshots(1);
       },
       "识别出的文字没能整理成客户信息，请稍后重新发送"},
      {"not a picture",
       [] {
         QFile f(test::uploads() + "/text.png");
         f.open(QIODevice::WriteOnly);
         f.write("not an image at all");
         // The file closes when `f` goes out of scope, so its bytes are written before recognition
         // opens it.
         return QStringList{f.fileName()};
       },
       "文件不是可读的图片（为空或已损坏），请重传截图"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The same images go through twice: first on customer 7's page, where the run ends with one
    // reason, then as a new card, where the unusable record is handed on without a failure
    // message.
    const QStringList images = c.setup();
    failed.clear();
    EXPECT_FALSE(recognize(images, 7));
    EXPECT_EQ(failed, QStringList{QStringLiteral("截图没能识别：%1。本次没有追加到客户记录。").arg(S(c.reason))});
    failed.clear();
    const auto card = recognize(images, 0);
    ASSERT_TRUE(card);
    // Two unread screenshots also come back as a single record.
    ASSERT_EQ(card->size(), 1u);
    EXPECT_FALSE(is_useful_record(card->at(0).second));
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_TRUE(partly.isEmpty());
  }
  EXPECT_EQ(zp.count_for(VISION, TRANSCRIBE), 0);  // a failed fields step is not read again for its chat
}

TEST_F(CardRecognitionTest, SeveralScreenshots) {
  screenshot_answers(20);
  QStringList paths = screenshots(20);
  QFile bad(test::uploads() + "/not_an_image.png");
  bad.open(QIODevice::WriteOnly);
  bad.write("not an image at all");
  bad.close();
  // Inserted as the third file, which is the number the user is told below. Screenshot 2 moves to
  // index 3, so file positions and IMG numbers differ from here on.
  paths.insert(2, bad.fileName());
  test::LogCapture log;
  const auto rec = recognize(paths);
  ASSERT_TRUE(rec);
  ASSERT_EQ(rec->size(), 1u);
  EXPECT_EQ(rec->at(0).first, paths[0]);
  const ojson& r = rec->at(0).second;
  // The company comes from the first screenshot that has one, but the sent reply from the last, as
  // the newest screenshot holds the latest reply.
  EXPECT_EQ(r["company"], "IMG0");
  EXPECT_EQ(r["sent_reply"], "回IMG19");
  QStringList expected;
  for (int i = 0; i < 20; ++i) expected << QStringLiteral("【客户】IMG%1的报价多少").arg(i);
  EXPECT_EQ(QString::fromStdString(r["chat"].get<std::string>()).split('\n'), expected);
  // The file that is no picture is left out and never sent.
  EXPECT_TRUE(log.contains(S("[图片质量闸] 不是可读的图片，已跳过：not_an_image.png")));
  // Removed again because `all_images` lists only the pictures that were read, in the order they
  // were sent.
  paths.removeAt(2);
  ASSERT_EQ(r["all_images"].size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(r["all_images"][size_t(i)], paths[i].toStdString());
  EXPECT_LE(reading.most.load(), 3);
  EXPECT_EQ(progress, QStringList({S("正在识别截图..."), S("正在并行解析 21 张图...")}));
  EXPECT_TRUE(log.contains(S("[多图合并] 成功合并 21 张图的数据，提取到信息。")));
  EXPECT_EQ(zp.count_for(VISION, TRANSCRIBE), 0);  // several images are never sliced
  EXPECT_EQ(partly, QStringList{S("21 张截图中第 3 张没能识别，这部分内容没有录入；稍后重新发送可补齐")});
}

TEST_F(CardRecognitionTest, EveryRecognitionFailing) {
  failing_engines();
  test::LogCapture log;
  // Several failed images take the merging path, the single image further down does not; both must
  // end in the same error record.
  const auto many = recognize(screenshots(3));
  ASSERT_TRUE(many);
  ASSERT_EQ(many->size(), 1u);  // the failed reading, not an empty task
  EXPECT_EQ(many->at(0).second.value("error", std::string()), "ALL_API_FAILED");
  EXPECT_TRUE(log.contains(S("[多图合并] 警告：3 张图均未提取到有效信息，可能全糊了。")));

  const QString one = test::save_upload(test::row_indexed_image(600, 900), QStringLiteral("one.png"));
  const auto single = recognize({one});
  ASSERT_TRUE(single);
  ASSERT_EQ(single->size(), 1u);
  EXPECT_EQ(single->at(0).second["error"], "ALL_API_FAILED");
}

// One image at a time: the gate, bad files, sizes.
TEST_F(CardRecognitionTest, SingleImages) {
  static const char* NOT_AN_IMAGE = "⚠️ 文件不是可读的图片（为空或已损坏），请重传截图";
  failing_engines();
  zp.set_default_for(VISION, FIELDS, test::chat_reply("备注：张三 甲乙"));
  zp.set_default_for(TEXT, SECOND, test::chat_reply(R"({"name":"张三","chat":"【客户】在吗"})"));
  slice_answers();
  // Opening the temporary for writing creates the file, and its destruction at the end of the
  // statement closes it with 0 bytes.
  QFile("data/uploads/empty.png").open(QIODevice::WriteOnly);
  QFile text("data/uploads/text.png");
  text.open(QIODevice::WriteOnly);
  text.write("not an image at all");
  text.close();
  // Widths of 280 and 300 lie on either side of the quality gate. The 300 x 100 image passes, so
  // its small height alone does not refuse it.
  const struct {
    const char* what;
    QString path;
    const char* progress;  // besides the first line; null for none
    bool refused;
    bool long_image;
  } cases[] = {
      {"too narrow", test::save_upload(test::row_indexed_image(280, 900), "narrow.png"),
       "⚠️ 分辨率过低（280×900），请重传清晰截图", true, false},
      {"just large enough", test::save_upload(test::row_indexed_image(300, 100), "small.png"), nullptr, false, false},
      {"0 bytes", test::uploads() + "/empty.png", NOT_AN_IMAGE, true, false},
      {"not an image", test::uploads() + "/text.png", NOT_AN_IMAGE, true, false},
      {"missing", test::uploads() + "/missing.png", NOT_AN_IMAGE, true, false},
      {"a 1080 x 40,000 capture", test::save_upload(test::row_indexed_image(1080, 40000), "tall.png"),
       "长图分段解析：先识别首片…", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    progress.clear();
    // Taken after the table has saved its images, so only what the run itself adds or removes can
    // make a difference.
    const QStringList before = test::upload_names();
    const auto rec = recognize({c.path});
    ASSERT_TRUE(rec);
    ASSERT_EQ(rec->size(), 1u);
    EXPECT_EQ(rec->at(0).first, c.path);
    EXPECT_EQ(progress.value(0), S("正在识别截图..."));
    // `value` gives an empty string when there is no second line, which is what a case without a
    // message expects.
    EXPECT_EQ(progress.value(1), c.progress ? S(c.progress) : QString());
    if (c.refused) {
      // A refused image keeps its path but has an empty record, unlike a failed reading, which
      // carries an error.
      EXPECT_EQ(rec->at(0).second, ojson::object());
    }
    EXPECT_EQ(rec->at(0).second.value("is_long_image", false), c.long_image);
    EXPECT_EQ(test::upload_names(), before);  // nothing left behind, nothing removed
  }
  progress.clear();
  const auto none = recognize({});
  // No images is a finished run with an empty list, not a stopped one, so the optional holds a
  // value.
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(progress.isEmpty());
}

TEST_F(CardRecognitionTest, StoppedBeforeTheSingleImage) {
  stop = true;
  // The file does not exist, but the stop is noticed first: the failure is 已停止 and not a complaint
  // about the picture.
  const auto rec = recognize({S("a.png")});
  EXPECT_FALSE(rec);
  EXPECT_EQ(failed, QStringList({S("已停止")}));
  EXPECT_EQ(zp.count() + ds.count(), 0);
}

TEST(RunInPool, ResultsByIndexAndAtMostSoManyAtOnce) {
  InFlight running;
  const std::vector<ojson> out = run_in_pool(3, 12, [&](int i) -> ojson {
    running.enter();
    // The waits run 0, 3, 2, 1 ms and repeat, so jobs finish out of order and a result stored by
    // finishing time would land at the wrong index.
    std::this_thread::sleep_for(std::chrono::milliseconds((12 - i) % 4));
    running.leave();
    // A job that throws leaves null at its own index, and the other eleven results are unaffected.
    if (i == 5) throw std::runtime_error("x");
    return i;
  });
  ASSERT_EQ(out.size(), 12u);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(out[size_t(i)], i == 5 ? ojson(nullptr) : ojson(i));
  EXPECT_LE(running.most.load(), 3);
  EXPECT_TRUE(run_in_pool(5, 0, [](int) { return ojson(1); }).empty());
}

}  // namespace
}  // namespace vm
