// Whole card runs through PipelineWorker: drawn screenshots read by fake vision vendors on
// 127.0.0.1, a real customer database, and what each run stores and reports.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>

#include "ai/vision_race.h"
#include "cards/pipeline_worker.h"
#include "core/text.h"
#include "drawn_images.h"
#include "pipeline_worker_fixture.h"
#include "search_workers_fixture.h"
#include "vision_markers.h"

namespace vm::test {
namespace {

using namespace vision;

std::string answer(const std::string& content) {
  return ojson{{"choices", {{{"message", {{"content", content}}}, {"finish_reason", "stop"}}}}}.dump();
}

// A chat of `rounds` exchanges, each line long enough to count.
QString rounds_chat(int rounds) {
  QStringList lines;
  for (int i = 0; i < rounds; ++i) {
    lines << U("【客户】第%1轮：你们的标准展位在几号馆，靠近主通道吗，价格能不能再谈一谈，我们老板想要一个转角位置，另外搭建和水电是不是也包含在里面，麻烦尽快回复").arg(i + 1);
    lines << U("【销售】第%1轮：标准展位在三号馆，靠近主通道的还剩四个，转角位要加收百分之十，搭建和水电另算，今天定可以给您留位").arg(i + 1);
  }
  return lines.join(QLatin1Char('\n'));
}

class CardRoadTest : public CardRunTest {
 protected:
  void SetUp() override {
    CardRunTest::SetUp();
    Timings t = timings();
    // Every wait far longer than any test: a run that waits for one of them hangs.
    t.vision_head_start = std::chrono::hours(1);
    t.vision_race_wait = std::chrono::hours(1);
    t.vision_transcribe_wait = std::chrono::hours(1);
    t.vision_zhipu_timeout = std::chrono::hours(1);
    t.vision_ds_timeout = std::chrono::hours(1);
    t.text_model_timeout = std::chrono::hours(1);
    t.zhipu_timeout = std::chrono::hours(1);
    t.research_query_timeout = std::chrono::hours(1);
    t.research_judge_timeout = std::chrono::hours(1);
    t.research_deep_timeout = std::chrono::hours(1);
    t.web_search_timeout = std::chrono::hours(1);
    t.research_budget = std::chrono::hours(1);
    t.pipeline_user_wait = ms(1);  // nobody types a full name here
    set_timings(t);
    zp.start();
    CONFIG.set("zhipu_api_key", "zp-road-000011112222");
    CONFIG.set("zhipu_api_base", zp.base_url().toStdString());
    zp.set_default(ZP, json_reply(500, "{}"));
  }
  void TearDown() override {
    zp.release();
    ds.release();
    wait_for_vision_engines(std::chrono::seconds(30));
    _reset_vision_exit();
    zp.stop();
    CardRunTest::TearDown();
  }

  // The fields-mode reading of a screenshot gives this card.
  void card_answers(const QString& name, const QString& company, const QString& full, const QString& chat) {
    zp.set_default_for(VISION, FIELDS, chat_reply("备注：" + name.toStdString()));
    ojson rec{{"name", name.toStdString()}, {"company", company.toStdString()}, {"full_name", full.toStdString()},
              {"chat", chat.toStdString()}};
    zp.set_default_for(TEXT, SECOND, chat_reply(rec.dump()));
  }
  qint64 add_customer(const QString& name, const QString& company, const QString& full) {
    exec(U("INSERT INTO customers (name, company, full_name, status) VALUES (?, ?, ?, '跟进中')"), {name, company, full});
    return value(U("SELECT MAX(id) FROM customers")).toLongLong();
  }
  qint64 count(const QString& sql, const DbParams& p = {}) { return value(sql, p).toLongLong(); }
  QStringList column(const QString& sql, const DbParams& p = {}) {
    QStringList out;
    for (const DbRow& row : get_connection()->execute(sql, p).fetchall()) out << row[0].toString();
    return out;
  }
  int requests() const { return zp.count() + ds.count(); }

  // Runs the worker; `during` is called on this thread once `ready` holds, then the
  // worker must end on its own.
  void run(PipelineWorker& w, const std::function<bool()>& ready = {}, const std::function<void()>& during = {}) {
    QEventLoop loop;
    QObject::connect(&w, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer poll;
    bool done = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (!done && ready && ready()) {
        done = true;
        during();
      }
    });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(5);
    bound.start(60000);  // a hung run fails the test instead of the suite
    w.start();
    loop.exec();
    ASSERT_TRUE(w.wait(1000)) << "the run did not end";
  }

  FakeVendor zp;

 public:
  // For the case table.
  FakeVendor& first_vendor() { return ds; }
  FakeVendor& second_vendor() { return zp; }
  const WorkFolder& folder() const { return wf; }
  std::atomic<bool> asked_for_name{false};  // the run asked the window for the full name
  void answer_card(const QString& name, const QString& company, const QString& full, const QString& chat) {
    card_answers(name, company, full, chat);
  }
};

QStringList failures(const SignalLog& log) {
  QStringList out;
  for (const QString& l : log.lines())
    if (l.startsWith(U("failed "))) out << l;
  return out;
}

TEST_F(CardRoadTest, ALongCaptureOnACustomersPageIsAppendedToThatCustomer) {
  const qint64 cid = add_customer(U("张三"), U("甲乙五金"), U("深圳市甲乙五金有限公司"));
  card_answers(U("张三"), U("甲乙五金"), QString(), U("【客户】首片里问的价格"));
  ScriptedReply slice;
  slice.body_fn = [](const httplib::Request&) { return answer("【客户】后面的片里说下周来看展位"); };
  zp.set_default_for(VISION, TRANSCRIBE, slice);
  const QString path = save_upload(row_indexed_image(1080, 8000), U("long.png"));
  PipelineWorker w({path}, U("看这段长图"), cid, false, U("张三"), U("甲乙五金"), U("深圳市甲乙五金有限公司"));
  SignalLog log(w);
  run(w);
  EXPECT_TRUE(log.lines().contains(U("append_ready %1 1").arg(cid))) << log.lines().join("\n").toStdString();
  EXPECT_TRUE(failures(log).isEmpty());
  const QStringList msgs = column(U("SELECT content FROM messages WHERE customer_id = ? ORDER BY id"), {cid});
  ASSERT_EQ(msgs.size(), 2);
  EXPECT_EQ(msgs[0], U("[IMAGE]%1[/IMAGE]\n看这段长图").arg(path));
  EXPECT_TRUE(msgs[1].contains(U("下周来看展位")));
}

// Screenshots sent on 周立新's page (凯达机械), the run holding his row's hints as the page
// gives them: they join the person they show, and another person is asked about first.
TEST_F(CardRoadTest, ScreenshotsOnACustomersPageJoinThePersonTheyShow) {
  enum Goes { Open, OnFile, Created, Nowhere, GivenBack };
  struct Case {
    const char* what;
    const char* name;
    const char* company;
    bool on_file;        // the person shown is stored as another customer
    const char* answer;  // the salesperson's answer to the question; none: never asked
    Goes goes;           // whose record the screenshot joins
    const char* stored_company = "联科电子";  // the company the person on file is stored with
  };
  const Case cases[] = {
      {"the open customer", "周立新", "凯达机械", false, nullptr, Open},
      {"another person, 确定", "王海", "联科电子", false, "reuse", Created},
      {"another person, 取消", "王海", "联科电子", false, "cancel", Nowhere},
      // Unanswered while the page was away: the window took the line and pictures back.
      {"another person, given back unanswered", "王海", "联科电子", false, "keep", GivenBack},
      {"a person on file", "王海", "联科电子", true, nullptr, OnFile},
      // A card without a legal ending in its company is stored with the full name.
      {"a person on file under the full name", "王海", "联科电子", true, nullptr, OnFile, "深圳联科电子有限公司"},
  };
  Timings t = timings();
  t.pipeline_user_wait = std::chrono::hours(1);  // the question waits for its answer
  set_timings(t);
  int drawn = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A picture of its own each time: a recognised one is read from the cache.
    const QString shot = save_upload(chat_image(1080, 1600, evenly(4 + drawn++, 200, 100, 40)), U("shot.png"));
    exec(U("DELETE FROM customers"));
    exec(U("DELETE FROM messages"));
    const qint64 open = add_customer(U("周立新"), U("凯达机械"), U("宁波凯达机械有限公司"));
    const qint64 other = c.on_file ? add_customer(U("王海"), U(c.stored_company), U("深圳联科电子有限公司")) : 0;
    card_answers(U(c.name), U(c.company), U("深圳联科电子有限公司"), U("【销售】展位还剩四个\n【客户】展位还有吗"));
    PipelineWorker w({shot}, U("看这张"), open, false, U("周立新"), U("凯达机械"), U("宁波凯达机械有限公司"));
    SignalLog log(w);
    QObject window;  // the window's question: answered later, on this thread
    QObject::connect(&w, &PipelineWorker::company_conflict, &window, [&](QPointer<PipelineWorker> run) {
      if (run && c.answer) run->set_user_choice(U(c.answer));
    });
    run(w);
    const QStringList lines = log.lines();
    const std::string all = lines.join("\n").toStdString();
    EXPECT_EQ(lines.contains(U("company_conflict 王海 联科电子 {} []")), c.answer != nullptr) << all;
    EXPECT_EQ(lines.contains(U("jump_to_customer %1").arg(other)), c.goes == OnFile) << all;
    const QStringList uploads = column(U("SELECT customer_id FROM messages WHERE role = 'user'"));
    const qint64 created = count(U("SELECT COALESCE(MAX(id), 0) FROM customers WHERE id NOT IN (?, ?)"), {open, other});
    switch (c.goes) {
      case Open:
        EXPECT_EQ(uploads, QStringList{QString::number(open)});
        EXPECT_TRUE(lines.contains(U("append_ready %1 1").arg(open))) << all;
        break;
      case OnFile:
        EXPECT_EQ(uploads, QStringList{QString::number(other)});
        // The customer's new words are on the page of the person they jumped to.
        EXPECT_EQ(column(U("SELECT customer_id || ':' || content FROM messages WHERE role = 'assistant'")),
                  QStringList{U("%1:【销售】展位还剩四个\n【客户】展位还有吗").arg(other)});
        EXPECT_TRUE(lines.contains(U("append_ready %1 1").arg(other))) << all;
        break;
      case Created:
        EXPECT_NE(created, 0) << all;
        EXPECT_EQ(value(U("SELECT name || '/' || full_name FROM customers WHERE id = ?"), {created}).toString(),
                  U("王海/深圳联科电子有限公司"));
        EXPECT_EQ(uploads, QStringList{QString::number(created)});
        break;
      case Nowhere:
        EXPECT_TRUE(uploads.isEmpty());
        EXPECT_EQ(failures(log), QStringList{U("failed 0 已取消")});
        break;
      case GivenBack:
        EXPECT_TRUE(uploads.isEmpty());
        break;
    }
    if (c.goes != Created) {
      EXPECT_EQ(created, 0);
    }
    if (c.goes != Nowhere) {
      EXPECT_TRUE(failures(log).isEmpty()) << all;
    }
    // The typed line goes with the screenshot, or stays with the run for the window to give back.
    EXPECT_EQ(w.text, c.goes == Nowhere || c.goes == GivenBack ? U("看这张") : QString());
    EXPECT_EQ(w._given_back, c.goes == GivenBack);
  }
}

// One person's name on file, a card of that name: he is the person on file only when the
// card's company and full name allow it. On the new card's road the card joins him or
// becomes a customer of its own; on 周立新's page the run jumps to him or asks (取消 here).
// No stored full name is ever replaced by another company's.
TEST_F(CardRoadTest, ACardOfOneNameJoinsThePersonOnFileOnlyWhenItsCompanyFits) {
  struct Stored {
    const char* company;
    const char* full_name;
  };
  const struct {
    const char* what;
    std::vector<Stored> on_file;  // every one named 王海
    const char* company;          // the card's
    const char* full_name;
    int joins;  // the index of the person on file the card joins; -1: none of them
  } cases[] = {
      {"the stored full name", {{"联科电子", "宁波联科电子有限公司"}}, "联科电子", "宁波联科电子有限公司", 0},
      {"no full name on the card", {{"联科电子", "宁波联科电子有限公司"}}, "联科电子", "", 0},
      {"another company's full name", {{"联科电子", "宁波联科电子有限公司"}}, "联科电子", "苏州联科电子有限公司", -1},
      {"a longer full name of another company", {{"宁波联科电子有限公司", "宁波联科电子有限公司"}}, "联科电子",
       "苏州工业园区联科电子有限公司", -1},
      {"another city's company", {{"深圳市联科电子有限公司", ""}}, "东莞市联科电子有限公司", "东莞市联科电子有限公司", -1},
      {"two of one name, the full name tells them apart",
       {{"联科电子", "宁波联科电子有限公司"}, {"联科电子", "苏州联科电子有限公司"}}, "联科电子", "苏州联科电子有限公司", 1},
  };
  Timings t = timings();
  t.pipeline_user_wait = std::chrono::hours(1);  // the question waits for its answer
  set_timings(t);
  int drawn = 0;
  for (const auto& c : cases) {
    for (const bool on_page : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (on_page ? " / on 周立新's page" : " / a new card"));
      exec(U("DELETE FROM customers"));
      exec(U("DELETE FROM messages"));
      const qint64 open = on_page ? add_customer(U("周立新"), U("凯达机械"), U("宁波凯达机械有限公司")) : 0;
      std::vector<qint64> ids;
      for (const Stored& st : c.on_file) ids.push_back(add_customer(U("王海"), U(st.company), U(st.full_name)));
      card_answers(U("王海"), U(c.company), U(c.full_name), U("【销售】展位还剩四个\n【客户】展位还有吗"));
      // A picture of its own each time: a recognised one is read from the cache.
      const QString shot = save_upload(chat_image(1080 + drawn++, 1600, evenly(4, 200, 100, 40)), U("shot.png"));
      std::optional<qint64> page;
      if (on_page) page = open;
      PipelineWorker w({shot}, U("看这张"), page, false, on_page ? U("周立新") : QString(),
                       on_page ? U("凯达机械") : QString(), on_page ? U("宁波凯达机械有限公司") : QString());
      SignalLog log(w);
      bool asked = false;
      QObject window;
      QObject::connect(&w, &PipelineWorker::company_conflict, &window, [&](QPointer<PipelineWorker> run) {
        asked = true;
        if (run) run->set_user_choice(U("cancel"));
      });
      run(w);
      const std::string all = log.lines().join("\n").toStdString();
      const QStringList uploads = column(U("SELECT customer_id FROM messages WHERE role = 'user'"));
      if (c.joins >= 0) {
        const qint64 him = ids[size_t(c.joins)];
        EXPECT_FALSE(asked) << all;
        EXPECT_EQ(uploads, QStringList{QString::number(him)}) << all;
        EXPECT_EQ(count(U("SELECT COUNT(*) FROM customers")), qint64(ids.size()) + (on_page ? 1 : 0));
      } else if (on_page) {
        EXPECT_TRUE(asked) << all;
        EXPECT_TRUE(uploads.isEmpty()) << all;
      } else {
        // A customer of his own, with the card's full name and the upload.
        const qint64 own = count(U("SELECT COALESCE(MAX(id), 0) FROM customers"));
        EXPECT_TRUE(std::find(ids.begin(), ids.end(), own) == ids.end()) << all;
        EXPECT_EQ(value(U("SELECT name || '/' || full_name FROM customers WHERE id = ?"), {own}).toString(),
                  U("王海/") + U(c.full_name));
        EXPECT_EQ(uploads, QStringList{QString::number(own)}) << all;
      }
      for (size_t i = 0; i < ids.size(); ++i) {
        const QString stored = U(c.on_file[i].full_name);
        const QString now = value(U("SELECT COALESCE(full_name, '') FROM customers WHERE id = ?"), {ids[i]}).toString();
        if (!stored.isEmpty()) {
          EXPECT_EQ(now, stored) << "a stored full name stays";
        }
      }
    }
  }
}

// 周立新 is on file; a long screenshot of him, with a line typed, sent on 王海's page: the
// run jumps to him and files it as his own page would, picture and line, one follow-up.
TEST_F(CardRoadTest, ALongScreenshotOfAPersonOnFileSentOnAnotherPageIsAppendedToHim) {
  const qint64 open = add_customer(U("王海"), U("联科电子"), U("宁波联科电子有限公司"));
  const qint64 zhou = add_customer(U("周立新"), U("凯达机械"), U("宁波凯达机械有限公司"));
  card_answers(U("周立新"), U("凯达机械"), QString(), U("【客户】首片里问的价格"));
  ScriptedReply slice;
  slice.body_fn = [](const httplib::Request&) { return answer("【客户】后面的片里说下周来看展位"); };
  zp.set_default_for(VISION, TRANSCRIBE, slice);
  const QString path = save_upload(row_indexed_image(1080, 8000), U("long.png"));
  PipelineWorker w({path}, U("周总说下周来"), open, false, U("王海"), U("联科电子"), U("宁波联科电子有限公司"));
  SignalLog log(w);
  run(w);
  const QStringList lines = log.lines();
  const std::string all = lines.join("\n").toStdString();
  EXPECT_TRUE(lines.contains(U("jump_to_customer %1").arg(zhou))) << all;
  EXPECT_TRUE(failures(log).isEmpty()) << all;
  int follow_ups = 0, reports = 0;
  for (const QString& l : lines) {
    follow_ups += l.startsWith(U("append_ready %1 ").arg(zhou));
    reports += l.startsWith(U("finished_all"));
  }
  EXPECT_EQ(follow_ups, 1) << all;
  EXPECT_EQ(reports, 0) << "no card report: " << all;
  const QStringList uploads =
      column(U("SELECT content FROM messages WHERE customer_id = ? AND role = 'user' ORDER BY id"), {zhou});
  EXPECT_EQ(uploads, QStringList{U("[IMAGE]%1[/IMAGE]\n周总说下周来").arg(path)});
  EXPECT_EQ(count(U("SELECT COUNT(*) FROM messages WHERE customer_id = ?"), {open}), 0);
  EXPECT_TRUE(w.text.isEmpty());
}

// A long screenshot of 王海 sent on 周立新's page: the customers ask the same questions,
// and the line 周立新 has on record stays in what 王海's record gets.
TEST_F(CardRoadTest, ALongScreenshotOfAnotherPersonKeepsTheLinesTheOpenCustomerShares) {
  const struct {
    const char* what;
    bool on_file;
  } cases[] = {{"the jump to the person on file", true}, {"确定: a new card", false}};
  Timings t = timings();
  t.pipeline_user_wait = std::chrono::hours(1);
  set_timings(t);
  ScriptedReply slice;
  slice.body_fn = [](const httplib::Request&) { return answer("【客户】下周来看展位"); };
  zp.set_default_for(VISION, TRANSCRIBE, slice);
  int drawn = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    exec(U("DELETE FROM customers"));
    exec(U("DELETE FROM messages"));
    exec(U("DELETE FROM customer_events"));
    const qint64 open = add_customer(U("周立新"), U("凯达机械"), U("宁波凯达机械有限公司"));
    exec(U("INSERT INTO messages (customer_id, role, content, created_at) VALUES (?, 'assistant', ?, '2026-05-01 10:00')"),
         {open, U("【客户】光地展位多少钱一平米？")});
    const qint64 other = c.on_file ? add_customer(U("王海"), U("联科电子"), U("深圳联科电子有限公司")) : 0;
    card_answers(U("王海"), U("联科电子"), U("深圳联科电子有限公司"), U("【客户】光地展位多少钱一平米？"));
    const QString path = save_upload(row_indexed_image(1080 + drawn++, 8000), U("long.png"));
    PipelineWorker w({path}, {}, open, false, U("周立新"), U("凯达机械"), U("宁波凯达机械有限公司"));
    SignalLog log(w);
    QObject window;
    QObject::connect(&w, &PipelineWorker::company_conflict, &window, [&](QPointer<PipelineWorker> run) {
      if (run) run->set_user_choice(U("reuse"));
    });
    run(w);
    const std::string all = log.lines().join("\n").toStdString();
    EXPECT_TRUE(failures(log).isEmpty()) << all;
    const qint64 target =
        c.on_file ? other : count(U("SELECT COALESCE(MAX(id), 0) FROM customers WHERE id <> ?"), {open});
    ASSERT_NE(target, 0) << all;
    const QString stored =
        (column(U("SELECT content FROM customer_events WHERE customer_id = ? AND event_type = '对话原文'"), {target}) +
         column(U("SELECT content FROM messages WHERE customer_id = ? AND role = 'assistant'"), {target}))
            .join(U("\n"));
    EXPECT_TRUE(stored.contains(U("光地展位多少钱一平米"))) << stored.toStdString();
    EXPECT_TRUE(stored.contains(U("下周来看展位"))) << stored.toStdString();
  }
}

// Screenshots on 周立新's page that could not be read, wholly or in part.
TEST_F(CardRoadTest, OnACustomersPageAReadingThatFailedIsNeverFiledAsRead) {
  // In this order: a case's vendor scripts stay for the cases after it.
  const struct {
    const char* what;
    std::function<QString(CardRoadTest&)> script;  // vendors; gives the image
    const char* failure;  // the run's one failure; none: the run files what was read
  } cases[] = {
      {"every engine fails",
       [](CardRoadTest&) { return save_upload(chat_image(1080, 1600, evenly(5, 200, 100, 40)), U("shot.png")); },
       "截图没能识别：识图服务没有给出完整结果，请稍后重新发送。本次没有追加到客户记录。"},
      {"a damaged picture",
       [](CardRoadTest& t) {
         t.folder().write("data/uploads/broken.png", QByteArray("\x89PNG\r\n\x1a\nbroken!", 15));
         return uploads() + U("/broken.png");
       },
       "截图没能识别：文件不是可读的图片（为空或已损坏），请重传截图。本次没有追加到客户记录。"},
      {"the fields step fails",
       [](CardRoadTest& t) {
         t.second_vendor().set_default_for(VISION, FIELDS, chat_reply("备注：王海 联科电子"));
         t.second_vendor().set_default_for(VISION, TRANSCRIBE, chat_reply("【客户】光地展位多少钱一平米？"));
         t.second_vendor().set_default_for(TEXT, SECOND, chat_reply(R"({"name":"王海","chat":["【客户】在吗"]})"));
         return save_upload(chat_image(1080, 1600, evenly(4, 200, 100, 40)), U("shot.png"));
       },
       "截图没能识别：识别出的文字没能整理成客户信息，请稍后重新发送。本次没有追加到客户记录。"},
      {"a long screenshot whose later slices were cut",
       [](CardRoadTest& t) {
         t.answer_card(U("周立新"), U("凯达机械"), QString(), U("【客户】首片里问的价格"));
         t.second_vendor().set_default_for(VISION, TRANSCRIBE, ended_reply("【客户】后面的片", "length"));
         return save_upload(row_indexed_image(1080, 8000), U("long.png"));
       },
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    exec(U("DELETE FROM customers"));
    exec(U("DELETE FROM messages"));
    const qint64 open = add_customer(U("周立新"), U("凯达机械"), U("宁波凯达机械有限公司"));
    const QString path = c.script(*this);
    PipelineWorker w({path}, U("看这张"), open, false, U("周立新"), U("凯达机械"), U("宁波凯达机械有限公司"));
    SignalLog log(w);
    run(w);
    const QStringList lines = log.lines();
    const std::string all = lines.join("\n").toStdString();
    const QStringList msgs = column(U("SELECT content FROM messages WHERE customer_id = ? ORDER BY id"), {open});
    EXPECT_EQ(w.text, c.failure ? U("看这张") : QString());
    if (c.failure) {
      EXPECT_EQ(failures(log), QStringList{U("failed %1 %2").arg(open).arg(U(c.failure))}) << all;
      EXPECT_TRUE(msgs.isEmpty()) << msgs.join("\n").toStdString();
      for (const QString& l : lines) EXPECT_FALSE(l.startsWith(U("append_ready")) || l.startsWith(U("notice"))) << all;
    } else {
      EXPECT_TRUE(failures(log).isEmpty()) << all;
      ASSERT_EQ(msgs.size(), 2) << all;
      EXPECT_TRUE(msgs[1].contains(U("首片里问的价格")));
      EXPECT_FALSE(msgs[1].contains(U("后面的片")));
      // Told once the run is through, after the append's own notice.
      ASSERT_FALSE(lines.isEmpty());
      EXPECT_TRUE(lines.last().startsWith(U("notice %1 ⚠️ 长图共 ").arg(open))) << all;
      EXPECT_TRUE(lines.last().endsWith(U("段没能识别，这部分对话没有录入；稍后重新发送这张截图可补齐"))) << all;
    }
  }
}

TEST_F(CardRoadTest, AKnownPersonWhoseAppendFailsIsNotReportedAsStored) {
  const qint64 cid = add_customer(U("张三"), U("甲乙五金"), U("深圳市甲乙五金有限公司"));
  exec(U("CREATE TRIGGER full_disk BEFORE INSERT ON messages BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
  card_answers(U("张三"), U("甲乙五金"), U("深圳市甲乙五金有限公司"), U("【客户】合同今天能发吗"));
  const QString path = save_upload(chat_image(1080, 1600, evenly(4, 200, 100, 40)), U("shot.png"));
  PipelineWorker w({path}, U("补一句"), std::nullopt, false, {}, {});
  SignalLog log(w);
  run(w);
  EXPECT_EQ(failures(log), QStringList({U("failed %1 建档写库失败，请重试").arg(cid)}));
  for (const QString& l : log.lines()) {
    EXPECT_FALSE(l.startsWith(U("customer_created")) || l.startsWith(U("append_ready")) || l.contains(U("已追加")))
        << l.toStdString();
  }
  EXPECT_EQ(w.text, U("补一句"));  // the typed text is still there for another try
  EXPECT_EQ(count(U("SELECT COUNT(*) FROM messages")), 0);
}

TEST_F(CardRoadTest, ANewCardKeepsItsWholeTranscriptOnce) {
  const QString chat = rounds_chat(12);
  ASSERT_GT(cp_len(chat), 1500);
  card_answers(U("李四"), U("丙丁机械"), U("苏州丙丁机械有限公司"), chat);
  const QString path = save_upload(chat_image(1080, 1600, evenly(4, 200, 100, 40)), U("shot.png"));
  QString first_digest;
  for (int send = 0; send < 2; ++send) {
    SCOPED_TRACE(send == 0 ? "first send" : "the same screenshot again");
    PipelineWorker w({path}, {}, std::nullopt, false, {}, {});
    SignalLog log(w);
    run(w);
    EXPECT_TRUE(failures(log).isEmpty()) << log.lines().join("\n").toStdString();
    if (send == 0) first_digest = value(U("SELECT chat_digest FROM customers")).toString();
  }
  ASSERT_EQ(count(U("SELECT COUNT(*) FROM customers")), 1);
  const qint64 cid = count(U("SELECT id FROM customers"));
  // The transcript is stored whole, once, as event or message.
  QStringList stored = column(U("SELECT content FROM customer_events WHERE customer_id = ? AND event_type = '对话原文'"), {cid});
  stored << column(U("SELECT content FROM messages WHERE customer_id = ? AND role = 'assistant'"), {cid});
  ASSERT_EQ(stored.size(), 1) << stored.join("\n---\n").toStdString();
  EXPECT_TRUE(stored[0].endsWith(U("今天定可以给您留位"))) << stored[0].right(40).toStdString();
  EXPECT_TRUE(stored[0].contains(U("第12轮")));
  EXPECT_FALSE(first_digest.isEmpty());
  EXPECT_EQ(value(U("SELECT chat_digest FROM customers WHERE id = ?"), {cid}).toString(), first_digest);
  EXPECT_EQ(count(U("SELECT COUNT(*) FROM customer_events WHERE customer_id = ? AND event_type IN ('状态变更', '对话摘要')"),
                  {cid}),
            2);
}

// Runs that must end without storing anything and say why, once.
struct EndCase {
  const char* what;
  std::function<void(CardRoadTest&)> script;  // vendors and settings
  std::function<QStringList(CardRoadTest&)> images;
  std::function<bool(CardRoadTest&)> stop_when;  // none: no stop
  const char* failure;                           // the start of the one failure text
  bool sends = true;                             // any request reaches a vendor
};

QStringList good_shots(int n) {
  QStringList out;
  for (int i = 0; i < n; ++i)
    out << save_upload(chat_image(1080, 1600, evenly(4 + i, 200, 100, 40)), U("shot%1.png").arg(i));
  return out;
}
QStringList notes_file(CardRoadTest& t) {
  t.folder().write("data/uploads/notes.png", "只是文字，不是图片");
  return {uploads() + U("/notes.png")};
}
ScriptedReply hang() {
  ScriptedReply r;
  r.hang = true;
  return r;
}

const EndCase END_CASES[] = {
    {"every vendor answers 500", {}, [](CardRoadTest&) { return good_shots(1); }, {}, "无法识别出有效客户信息。"},
    {"every reading of the screenshot cut at the token cap",
     [](CardRoadTest& t) {
       const std::string card = ojson{{"name", "王五"}, {"company", "戊己"}, {"chat", "【客户】你们展位多少钱"}}.dump();
       t.second_vendor().set_default_for(VISION, FIELDS, ended_reply(card, "length"));
       t.first_vendor().set_default_for("deepseek-flash", FIELDS, ended_reply(card, "length"));
       t.second_vendor().set_default_for(TEXT, SECOND, chat_reply(card));
     },
     [](CardRoadTest&) { return good_shots(1); }, {}, "无法识别出有效客户信息。"},
    {"no API key at all",
     [](CardRoadTest&) {
       CONFIG.set("zhipu_api_key", "");
       CONFIG.set("deepseek_api_key", "");
     },
     [](CardRoadTest&) { return good_shots(1); }, {}, "未配置", false},
    {"every key refused (401)",
     [](CardRoadTest& t) {
       t.second_vendor().set_default(ZP, json_reply(401, R"({"error":"invalid api key"})"));
       t.first_vendor().set_default("/chat/completions", json_reply(401, R"({"error":"invalid api key"})"));
     },
     [](CardRoadTest&) { return good_shots(1); }, {}, "API Key 被拒绝（401）"},
    {"a 0-byte file", {},
     [](CardRoadTest& t) {
       t.folder().write("data/uploads/empty.png", QByteArray());
       return QStringList{uploads() + U("/empty.png")};
     },
     {}, "无法识别出有效客户信息。", false},
    {"a text named .png", {}, notes_file, {}, "无法识别出有效客户信息。", false},
    {"a text named .png beside two screenshots", {},
     [](CardRoadTest& t) { return notes_file(t) + good_shots(2); }, {}, "无法识别出有效客户信息。"},
    {"a stop while recognition is held", [](CardRoadTest& t) { t.second_vendor().set_default_for(VISION, FIELDS, hang()); },
     [](CardRoadTest&) { return good_shots(1); }, [](CardRoadTest& t) { return t.second_vendor().count() > 0; }, "已停止"},
    {"a stop while the research is held",
     [](CardRoadTest& t) {
       t.answer_card(U("王五"), U("戊己"), QString(), U("【客户】你们展位多少钱"));
       t.first_vendor().set_default_for("", "请为公司【", hang());
     },
     [](CardRoadTest&) { return good_shots(1); },
     [](CardRoadTest& t) { return t.first_vendor().count_for("", "请为公司【") > 0; }, "已停止"},
    {"a stop while the window is asked for the full name",
     [](CardRoadTest& t) {
       t.answer_card(U("王五"), U("戊己"), QString(), U("【客户】你们展位多少钱"));
       Timings w = timings();
       w.pipeline_user_wait = std::chrono::hours(1);
       set_timings(w);
     },
     [](CardRoadTest&) { return good_shots(1); }, [](CardRoadTest& t) { return t.asked_for_name.load(); }, "已停止"},
};

class CardRoadEnds : public CardRoadTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(CardRoadEnds, StoresNothingAndSaysWhyOnce) {
  const EndCase& c = END_CASES[GetParam()];
  SCOPED_TRACE(c.what);
  if (c.script) c.script(*this);
  PipelineWorker w(c.images(*this), {}, std::nullopt, true, {}, {});
  SignalLog log(w);
  QObject::connect(&w, &PipelineWorker::need_full_name, &w, [this] { asked_for_name = true; }, Qt::DirectConnection);
  int at_stop = -1;
  if (c.stop_when) {
    run(w, [&] { return c.stop_when(*this); }, [&] {
      at_stop = requests();
      w.stop();
    });
  } else {
    run(w);
  }
  const QStringList f = failures(log);
  ASSERT_EQ(f.size(), 1) << log.lines().join("\n").toStdString();
  EXPECT_TRUE(f[0].startsWith(U("failed 0 ") + U(c.failure))) << f[0].toStdString();
  EXPECT_EQ(count(U("SELECT COUNT(*) FROM customers")), 0);
  EXPECT_EQ(count(U("SELECT COUNT(*) FROM search_cache")), 0);
  EXPECT_FALSE(w.held_card());  // nor held for the user
  if (!c.sends) {
    EXPECT_EQ(requests(), 0);
  }
  if (at_stop >= 0) {
    EXPECT_EQ(requests(), at_stop) << "a request after the stop";
  }
  // A file that is no picture never leaves the machine.
  const std::string notes = QByteArray("只是文字，不是图片").toBase64().toStdString();
  for (const RecordedRequest& r : zp.requests()) EXPECT_EQ(r.body.find(notes), std::string::npos);
  for (const RecordedRequest& r : ds.requests()) EXPECT_EQ(r.body.find(notes), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, CardRoadEnds, ::testing::Range(size_t(0), std::size(END_CASES)),
                         [](const ::testing::TestParamInfo<size_t>& i) { return "case" + std::to_string(i.param); });

}  // namespace
}  // namespace vm::test
