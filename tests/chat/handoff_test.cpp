// The hand-off of a finished run: the route read from the worker, the empty-search
// guard, the report request and its cancelled start, and the failed run's clean-up.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "ai/ai_gateway.h"
#include "ai/ai_worker.h"
#include "cards/manual_search_worker.h"
#include "cards/pipeline_worker.h"
#include "cards/prompt_context.h"
#include "chat/answer_stream.h"
#include "chat/handoff_controller.h"
#include "chat/page_sink.h"
#include "chat/reply_controller.h"
#include "chat/page_script.h"
#include "records/records_fixture.h"
#include "support/fake_ai_vendors.h"
#include "support/lists.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"

namespace vm {
namespace {

struct RecordingSink : PageSink {
  void run_js(const QString& s) override { scripts << s; }
  void set_html(const QString&) override {}
  void mark_dom_dirty() override {}
  bool page_loading() const override { return loading; }
  void to_html(std::function<void(const QString&)>) override {}
  QStringList scripts;
  bool loading = false;
};

struct RecordingOps : ChatWindowOps {
  void show_toast(const QString& t) override { toasts << t; }
  void warning(const QString& title, const QString& text) override { warnings << title + "|" + text; }
  bool search_checked() const override { return search; }
  bool think_checked() const override { return think; }
  QString composer_text() const override { return composer; }
  void set_composer_text(const QString& t) override { composer = t; }
  QStringList pending_files() const override { return pending; }
  void set_pending_files(const QStringList& p) override { pending = p; }
  void _discard_files(const QStringList& p) override { discarded << p; }
  void _show_welcome() override { ++welcomes; }
  void _render_customer_chat_area(qint64 cid, const QString&) override { drawn << cid; }
  void _refresh_all_ui(qint64 cid, bool chat) override {
    if (chat) redrawn << cid;
  }
  void set_top_customer_label(const QString& t) override { label = t; }
  QString top_customer_label_text() const override { return label; }
  QStringList toasts, warnings, discarded, pending;
  QString label;
  QList<qint64> drawn, redrawn;
  QString composer;
  bool search = false, think = false;
  int welcomes = 0;
};

TEST(Route, ReadFromTheWorkersMarks) {
  struct Case {
    const char* name;
    std::function<QObject*()> make;
    QString mode;
    bool deep_dig;
  };
  const std::vector<Case> cases = {
      {"no sender", [] { return nullptr; }, QStringLiteral("default"), false},
      {"card worker", [] { return new PipelineWorker({}, {}, 0, true, {}, {}); }, QStringLiteral("screenshot"), false},
      {"company page", [] { auto* w = new ManualSearchWorker(3, {}, {}, {}); w->setProperty("is_from_tungee", true); return w; },
       QStringLiteral("tungee"), false},
      {"deep dig",
       [] {
         auto* w = new ManualSearchWorker(3, {}, {}, {});
         w->setProperty("prompt_mode", QStringLiteral("screenshot"));
         w->setProperty("is_deep_dig", true);
         return w;
       },
       QStringLiteral("screenshot"), true},
      {"confirmation card", [] { return new ManualSearchWorker(3, {}, {}, {}); }, QStringLiteral("default"), false},
      {"explicit mode beats the company page",
       [] {
         auto* w = new ManualSearchWorker(3, {}, {}, {});
         w->setProperty("is_from_tungee", true);
         w->setProperty("prompt_mode", QStringLiteral("screenshot"));
         return w;
       },
       QStringLiteral("screenshot"), false},
  };
  for (const Case& c : cases) {
    std::unique_ptr<QObject> sender(c.make());
    const PipelineRoute r = route_of(sender.get());
    EXPECT_EQ(r.prompt_mode(), c.mode) << c.name;
    EXPECT_EQ(r._is_deep_dig, c.deep_dig) << c.name;
  }
}

template <class F>
bool wait_for(F done, int bound_ms = 10000) {
  QDeadlineTimer deadline(bound_ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

class Handoff : public test::RecordsDbTest {
 protected:
  // 张三 of 华锐精密机械有限公司, on screen, and `ds` holding the report of his company until
  // it is released.
  qint64 dug_customer(test::FakeVendor& ds) {
    CONFIG.set("deepseek_api_key", "sk-handoff-key-000011112222");
    ds.start();
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
    const std::string report =
        "### 企业底牌\n对接人：王总（总经理）\n主营产品：数控车床、加工中心\n客户等级：A\n```json\n{\"main_product\": "
        "\"数控车床\", \"product_line\": \"机床\", \"grade\": \"A\", \"role\": \"总经理\"}\n```";
    test::ScriptedReply held = test::sse_reply(
        {ojson{{"choices", ojson::array({{{"delta", {{"content", report}}}}})}}.dump(), test::sse_finish(), "[DONE]"});
    held.hang = true;
    ds.set_default("/chat/completions", held);
    const qint64 cid = add_customer({{"name", "张三"},
                                     {"company", "华锐"},
                                     {"full_name", "华锐精密机械有限公司"},
                                     {"product_line", "未分类"},
                                     {"customer_grade", "C"}});
    s.current_customer_id = s.page_customer_id = cid;
    return cid;
  }
  // What a report files on the customer's card.
  QString profile(qint64 cid) {
    return text("SELECT COALESCE(product_line,'') || '|' || COALESCE(customer_grade,'') || '|' || COALESCE(focus,'') || "
                "'|' || COALESCE(role,'') || '|' || COALESCE(time_window,'') FROM customers WHERE id = ?",
                {cid});
  }

  ChatLiveState s;
  AnswerState a;
  RecordingSink page;
  RecordingOps ops;
  ReplyController reply{s, page};
  AnswerStream stream{s, a, page, reply, ops};
  HandoffController handoff{s, a, page, reply, stream, ops};
};

// The failure is told on the customer's page and in a toast, and the skeleton of the run
// goes (its thinking count stops); the progress map keeps nothing that a later redraw would
// show as a search still running.
TEST_F(Handoff, EmptySearchWithSearchOnStopsBeforeTheReport) {
  const QString failed = QStringLiteral("⚠️ 网络搜索超时或未返回结果，请重试或手动补充档案。");
  const QString escaped = js_string(failed).mid(1).chopped(1);
  for (bool on_screen : {true, false}) {
    SCOPED_TRACE(on_screen ? "on screen" : "another customer open");
    const qint64 cid = add_customer({{"name", "王总"}});
    s.current_customer_id = on_screen ? cid : cid + 100;
    page.scripts.clear();
    ops.toasts.clear();
    ops.search = true;
    handoff.hand_off(cid, QStringLiteral(" \n "), {}, QStringLiteral("青岛某机械有限公司"), {}, nullptr);
    EXPECT_FALSE(s._progress_map.count(cid));
    EXPECT_EQ(page.scripts.filter(escaped).size(), on_screen ? 1 : 0);
    const qsizetype shown = page.scripts.lastIndexOf(page.scripts.filter(QStringLiteral("r.id='vm-live-msg'")).value(0));
    const qsizetype gone =
        page.scripts.lastIndexOf(QStringLiteral("var s=document.getElementById('vm-live-msg'); if(s) s.remove();"));
    EXPECT_GT(gone, shown) << "the skeleton of the run goes";
    EXPECT_FALSE(s._streaming.count(cid));
    EXPECT_EQ(ops.toasts, QStringList{failed}) << "the report never started";
    EXPECT_EQ(text("SELECT content FROM customer_events WHERE customer_id=?", {cid}),
              QStringLiteral("青岛某机械有限公司（来源：识别核验）"));
  }
}

TEST_F(Handoff, AStopWhileTheRequestIsBuiltCancelsTheStart) {
  const qint64 cid = add_customer({{"name", "王总"}});
  handoff.hand_off(cid, QStringLiteral("证据"), QStringLiteral("来源"), {}, {}, nullptr);
  ASSERT_TRUE(s._streaming.count(cid)) << "busy while the request is built";
  EXPECT_EQ(a._last_search_evidence, QStringLiteral("证据"));
  s._streaming.clear();  // the stop button
  bool started = false;
  QObject::connect(&handoff, &HandoffController::writer_started, [&] { started = true; });
  EXPECT_TRUE(handoff.shut_down(10000));
  _reset_prompt_jobs_stop();
  QCoreApplication::processEvents();
  EXPECT_FALSE(started);
  EXPECT_TRUE(s.answer_ai_workers.isEmpty());
}

TEST_F(Handoff, AFailedCardRunGivesTheDraftBackButKeepsStoredFiles) {
  QDir().mkpath(QStringLiteral("data/uploads"));
  const qint64 cid = add_customer({{"name", "王总"}, {"image_path", "data/uploads/stored.png"}});
  (void)cid;
  s.is_creating_new_customer = true;
  a._draft_images = {QStringLiteral("data/uploads/stored.png"), QStringLiteral("data/uploads/new.png")};
  a._backup_draft_text = QStringLiteral("帮我建档");
  s.new_card_page = true;  // the card's own page
  PipelineWorker card({}, QStringLiteral("帮我建档"), 0, true, {}, {});  // it still holds the line
  test::LogCapture log;
  handoff.pipeline_failed(0, QStringLiteral("已停止"), &card, 100.0);
  // The picture no stored row names is back among the attachments; none is deleted.
  ASSERT_TRUE(test::wait_until([&] { return !ops.pending.isEmpty(); }));
  EXPECT_EQ(ops.pending, QStringList{QStringLiteral("data/uploads/new.png")});
  EXPECT_TRUE(ops.discarded.isEmpty());
  EXPECT_EQ(ops.composer, QStringLiteral("帮我建档"));
  EXPECT_FALSE(s.is_creating_new_customer);
  EXPECT_TRUE(ops.warnings.isEmpty());
  EXPECT_FALSE(log.contains(QStringLiteral("[任务失败]")));
}

TEST_F(Handoff, AFailedCardRunLeavesALineTypedSinceInTheComposer) {
  s.is_creating_new_customer = true;
  a._backup_draft_text = QStringLiteral("帮我建档");
  ops.composer = QStringLiteral("下一句");
  s.new_card_page = true;  // the card's own page
  PipelineWorker card({}, QStringLiteral("帮我建档"), 0, true, {}, {});
  handoff.pipeline_failed(0, QStringLiteral("识别失败"), &card, 100.0);
  EXPECT_EQ(ops.composer, QStringLiteral("帮我建档\n下一句")) << "the line comes before what was typed since";
  EXPECT_FALSE(s.is_creating_new_customer);
}

TEST_F(Handoff, AnotherRunsFailureLeavesTheBuildingCardAlone) {
  s.is_creating_new_customer = true;
  a._draft_images = {QStringLiteral("data/uploads/new.png")};
  a.draft_img_path = QStringLiteral("data/uploads/new.png");
  ManualSearchWorker dig(5, {}, {}, {});
  handoff.pipeline_failed(5, QStringLiteral("网络错误"), &dig, 100.0);
  EXPECT_TRUE(ops.discarded.isEmpty());
  EXPECT_TRUE(s.is_creating_new_customer);
  EXPECT_EQ(a.draft_img_path, QStringLiteral("data/uploads/new.png"));
  EXPECT_EQ(ops.toasts, QStringList{QStringLiteral("任务失败：网络错误")});
}

// The research of a card filed from its confirmation card is the last run of that card's
// making: however it fails, no card is being made any more and the page draws no run in
// progress.
TEST_F(Handoff, TheFailedResearchOfAConfirmedCardEndsTheCardBeingMade) {
  const qint64 cid = add_customer({{"name", "赵磊"}});
  s.current_customer_id = cid;
  s.is_creating_new_customer = true;  // since the card was sent and held for its full name
  ManualSearchWorker research(int(cid), {}, {}, QStringLiteral("苏州凯达精密机械有限公司"));
  research.setProperty(UPLOAD_MSG_ID, qint64(7));
  handoff.pipeline_failed(cid, QStringLiteral("网络错误"), &research, 100.0);
  EXPECT_FALSE(s.is_creating_new_customer);
  EXPECT_FALSE(reply.live_skeleton_ready());
}

TEST_F(Handoff, RepeatedFailuresOfOneWorkerAreFolded) {
  ManualSearchWorker one(5, {}, {}, {}), other(6, {}, {}, {});
  test::LogCapture log;
  handoff.pipeline_failed(5, QStringLiteral("错"), &one, 100.0);
  handoff.pipeline_failed(5, QStringLiteral("错"), &one, 101.5);
  handoff.pipeline_failed(6, QStringLiteral("错"), &other, 102.0);
  handoff.pipeline_failed(6, QStringLiteral("错"), &other, 104.5);
  EXPECT_EQ(log.count(QStringLiteral("[任务失败] cid=")), 3);
  EXPECT_EQ(log.count(QStringLiteral("[任务失败·重复已折叠] cid=5 错")), 1);
}

// The run's progress line went under its page's customer: it goes with the run, so a later
// redraw of his page shows no run in progress while other work runs.
TEST_F(Handoff, ScreenshotsOfSomebodyElseThatTheSalespersonDeclinedAreNoFailure) {
  s.current_customer_id = 5;
  PipelineWorker card({}, {}, 5, true, QStringLiteral("周立新"), QStringLiteral("凯达机械"));
  card.setProperty("tmp_key", 5);
  s._progress_map[5] = QStringLiteral("正在识别截图...");
  handoff.pipeline_failed(0, QStringLiteral("已取消"), &card, 100.0);
  EXPECT_TRUE(ops.warnings.isEmpty());
  EXPECT_TRUE(ops.toasts.isEmpty());
  EXPECT_EQ(ops.welcomes, 0);
  EXPECT_EQ(s._progress_map.count(5), 0u);
}

// A run on a customer's page that filed nothing gives its pasted copies back among the
// attachments of his page: the question's 取消, no answer in time (told alike) and a
// screenshot that could not be read. A copy that a stored row names stays where it is.
TEST_F(Handoff, APageRunThatFiledNothingGivesItsPastedCopiesBack) {
  QDir().mkpath(QStringLiteral("data/uploads"));
  const qint64 cid = add_customer({{"name", "周立新"}});
  {
    auto c = conn();
    c->execute(QStringLiteral("INSERT INTO messages (customer_id, role, content, created_at) VALUES (?, 'user', ?, "
                              "'2026-05-01 10:00')"),
               {cid, QStringLiteral("[IMAGE]data/uploads/stored.png[/IMAGE]\n看这张")});
    c->commit();
  }
  const struct {
    qint64 cid;
    const char* failure;
  } cases[] = {
      {0, "已取消"},
      {cid, "截图没能识别：识图服务没有给出完整结果，请稍后重新发送。本次没有追加到客户记录。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure);
    ops.discarded.clear();
    ops.pending.clear();
    s.current_customer_id = cid;
    // A new card waits in the queue behind the page's run: its draft is its own.
    s.is_creating_new_customer = true;
    a._draft_images = {QStringLiteral("data/uploads/queued.png")};
    a._backup_draft_text = QStringLiteral("排队的新客户");
    ops.composer.clear();
    PipelineWorker run({QStringLiteral("data/uploads/pasted.png"), QStringLiteral("data/uploads/stored.png")}, {}, cid,
                       true, QStringLiteral("周立新"), QStringLiteral("凯达机械"));
    handoff.pipeline_failed(c.cid, QString::fromUtf8(c.failure), &run, 100.0 + 10 * (&c - cases));
    ASSERT_TRUE(test::wait_until([&] { return !ops.pending.isEmpty(); }));
    EXPECT_EQ(ops.pending, QStringList{QStringLiteral("data/uploads/pasted.png")});
    EXPECT_TRUE(ops.discarded.isEmpty());
    EXPECT_TRUE(ops.warnings.isEmpty());
    EXPECT_TRUE(s.is_creating_new_customer);
    EXPECT_EQ(a._draft_images, QStringList{QStringLiteral("data/uploads/queued.png")});
    EXPECT_TRUE(ops.composer.isEmpty());
  }
}

// A failed run's picture that a stored row names is not given back, whatever spelling of
// its path the row holds: older rows hold backslashes, a file link or a path from "./".
TEST_F(Handoff, AFailedRunKeepsThePicturesAnyStoredRowNames) {
  QDir().mkpath(QStringLiteral("data/uploads"));
  const qint64 cid = add_customer({{"name", "周立新"}});
  const qint64 other = add_customer({{"name", "王总"}, {"image_path", "./data/uploads/card.png"}});
  const QString linked = QDir::current().absoluteFilePath(QStringLiteral("data/uploads/linked.png"));
  for (const QString& content : {QStringLiteral("[IMAGE]data\\uploads\\old.png[/IMAGE]"),
                                 QStringLiteral("<a href=\"file://") + linked + QStringLiteral("\">linked.png</a>")}) {
    conn()->execute(QStringLiteral("INSERT INTO messages (customer_id, role, content) VALUES (?, 'user', ?)"),
                    {other, content});
    conn()->commit();
  }
  s.current_customer_id = cid;
  PipelineWorker run({QStringLiteral("data/uploads/pasted.png"), QStringLiteral("data/uploads/old.png"),
                      QStringLiteral("data/uploads/linked.png"), QStringLiteral("data/uploads/card.png")},
                     {}, cid, true, QStringLiteral("周立新"), QStringLiteral("凯达机械"));
  handoff.pipeline_failed(cid, QStringLiteral("截图没能识别：识图服务没有给出完整结果，请稍后重新发送。"), &run, 100.0);
  ASSERT_TRUE(test::wait_until([&] { return !ops.pending.isEmpty(); }));
  EXPECT_EQ(ops.pending, QStringList{QStringLiteral("data/uploads/pasted.png")});
}

TEST_F(Handoff, AFailedNewCardShowsTheBox) {
  s.new_card_page = true;  // the card's own page
  PipelineWorker card({}, {}, 0, true, {}, {});
  handoff.pipeline_failed(0, QStringLiteral("识别失败"), &card, 100.0);
  EXPECT_EQ(ops.welcomes, 1);
  ASSERT_EQ(ops.warnings.size(), 1);
  EXPECT_EQ(ops.warnings[0].split('\n').value(1), QStringLiteral("识别失败"));
  EXPECT_TRUE(ops.warnings[0].startsWith(QStringLiteral("建档失败|")));
}

// Every run's failure is told: a new run made where the last one was freed is another
// run, though it fails within the fold's two seconds; only one run's own second word folds.
TEST_F(Handoff, EachOfTwoFailingNewCardRunsIsTold) {
  s.new_card_page = true;  // the card's own page
  std::optional<PipelineWorker> card;  // each run is made in the place of the one before
  for (const double at : {100.0, 100.5}) {
    card.emplace(QStringList{}, QString{}, std::nullopt, true, QString{}, QString{});
    handoff.pipeline_failed(0, QStringLiteral("识别失败"), &*card, at);
  }
  EXPECT_EQ(ops.warnings.size(), 2);
  handoff.pipeline_failed(0, QStringLiteral("识别失败"), &*card, 101.0);
  EXPECT_EQ(ops.warnings.size(), 2);
}

// 公司全称 corrected or cleared by hand while a dig's report is written: the report of the
// company dug stores nothing (no message, no grade, no product line) and the user is
// told; the same report stands when the name stays.
TEST_F(Handoff, ADigsReportOfANameChangedMeanwhileIsNotFiled) {
  const QString dug = QStringLiteral("华锐精密机械有限公司");
  const struct {
    const char* what;
    std::optional<QString> typed;  // none: the name stays
  } cases[] = {
      {"corrected", QStringLiteral("华锐数控设备有限公司")},
      {"cleared", QString()},
      {"left alone", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::FakeVendor ds;
    const qint64 cid = dug_customer(ds);
    auto* dig = new ManualSearchWorker(int(cid), QStringLiteral("华锐"), QStringLiteral("张三"), dug);
    dig->setProperty("is_deep_dig", true);
    QObject* writer = nullptr;
    const auto started = QObject::connect(&handoff, &HandoffController::writer_started, [&](qint64, QObject* w) { writer = w; });
    bool ended = false;
    const auto done = QObject::connect(&stream, &AnswerStream::completion_done, [&] { ended = true; });
    ops.toasts.clear();
    const QString before = profile(cid);
    handoff.hand_off(cid, QStringLiteral("华锐精密机械有限公司 官网：数控车床"), QStringLiteral("官网"), dug, route_of(dig), dig);
    ASSERT_TRUE(wait_for([&] { return writer && ds.count() == 1; }));
    if (c.typed) {
      auto conn_ = conn();
      conn_->execute(QStringLiteral("UPDATE customers SET full_name = ? WHERE id = ?"), {*c.typed, cid});
      conn_->commit();
    }
    ds.release();
    ASSERT_TRUE(wait_for([&] { return ended; }, 30000));
    QObject::disconnect(started);
    QObject::disconnect(done);
    const bool filed = !c.typed;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages WHERE customer_id = ? AND role = 'assistant'", {cid}), filed ? 1 : 0);
    EXPECT_EQ(profile(cid) != before, filed) << profile(cid).toStdString();
    EXPECT_EQ(text("SELECT name FROM customers WHERE id = ?", {cid}), filed ? QStringLiteral("王总") : QStringLiteral("张三"));
    EXPECT_EQ(ops.toasts.contains(QStringLiteral("公司全称已修改，按原全称「华锐精密机械有限公司」写的报告未写入档案")), !filed)
        << ops.toasts.join('|').toStdString();
    delete dig;
    ASSERT_TRUE(qobject_cast<QThread*>(writer)->wait(10000));
  }
}

// A card run hands its research over after the user changed what it was for: the upload
// it stored deleted (🗑), or the customer's 公司全称 corrected by hand during the research or
// before the report's writer starts. Nothing of the report is filed (no message, no profile
// and, for a research the user overtook, no 全称锁定 in the timeline); a changed name is
// told, a deleted line needs no word. A dig renamed before its writer starts is held to
// the name it dug; a card filed from its confirmation card answers its upload as well.
TEST_F(Handoff, ACardRunsReportOfWhatTheUserDeletedOrRenamedIsNotFiled) {
  const QString dug = QStringLiteral("华锐精密机械有限公司");
  const QString renamed_report = QStringLiteral("公司全称已修改，按原全称「华锐精密机械有限公司」写的报告未写入档案");
  enum When { Kept, UploadDeleted, RenamedInResearch, RenamedBeforeWriter };
  enum By { Card, Dig, Confirmed };  // a card run, a dig, the research of a card filed from its confirmation card
  const struct {
    const char* what;
    By by;
    When when;
    QString told;  // empty: nothing
  } cases[] = {
      {"left alone", Card, Kept, {}},
      {"its upload deleted during the research", Card, UploadDeleted, {}},
      {"renamed during the research", Card, RenamedInResearch,
       QStringLiteral("任务失败：公司全称已修改，按原全称「华锐精密机械有限公司」的检索结果未写入档案")},
      {"renamed after the hand-off, before its writer starts", Card, RenamedBeforeWriter, renamed_report},
      {"a dig renamed after the hand-off, before its writer starts", Dig, RenamedBeforeWriter, renamed_report},
      {"a confirmed card's upload deleted during its research", Confirmed, UploadDeleted, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::FakeVendor ds;
    const qint64 cid = dug_customer(ds);
    // The card's upload, stored by the run before its research.
    auto conn_ = conn();
    const qint64 upload =
        conn_->execute(QStringLiteral("INSERT INTO messages (customer_id, role, content) VALUES (?, 'user', ?)"),
                       {cid, QStringLiteral("[IMAGE]data/uploads/a.png[/IMAGE]\n帮我建档")})
            .lastrowid();
    conn_->commit();
    PipelineWorker run({}, {}, std::nullopt, true, {}, {});
    run._upload_msg_id = upload;
    run._research_full_name = dug;
    ManualSearchWorker dig(int(cid), QStringLiteral("华锐"), QStringLiteral("张三"), dug);
    dig.setProperty("is_deep_dig", true);
    ManualSearchWorker confirmed(int(cid), QStringLiteral("华锐"), QStringLiteral("张三"), dug);
    confirmed.setProperty("upload_msg_id", upload);
    QObject* sender = &run;
    if (c.by != Card) sender = c.by == Dig ? &dig : &confirmed;
    const auto rename = [&] {
      conn_->execute(QStringLiteral("UPDATE customers SET full_name = '华锐数控设备有限公司' WHERE id = ?"), {cid});
      conn_->commit();
    };
    if (c.when == UploadDeleted) {
      conn_->execute(QStringLiteral("DELETE FROM messages WHERE customer_id = ? AND id >= ?"), {cid, upload});
      conn_->commit();
    }
    if (c.when == RenamedInResearch) rename();
    QObject* writer = nullptr;
    const auto started = QObject::connect(&handoff, &HandoffController::writer_started, [&](qint64, QObject* w) { writer = w; });
    bool ended = false;
    const auto done = QObject::connect(&stream, &AnswerStream::completion_done, [&] { ended = true; });
    ops.toasts.clear();
    ops.redrawn.clear();
    const QString before = profile(cid);
    handoff.hand_off(cid, QStringLiteral("华锐精密机械有限公司 官网：数控车床"), QStringLiteral("官网"), dug, route_of(sender),
                     sender);
    if (c.when == RenamedBeforeWriter) rename();
    const bool writes = c.when == Kept || c.when == RenamedBeforeWriter;
    // The hand-off prepares a report at once or not at all.
    EXPECT_EQ(s._streaming.count(cid), writes ? 1u : 0u);
    if (s._streaming.count(cid)) {
      ASSERT_TRUE(wait_for([&] { return writer && ds.count() == 1; }));
    }
    ds.release();
    if (writer) {
      ASSERT_TRUE(wait_for([&] { return ended; }, 30000));
    }
    QObject::disconnect(started);
    QObject::disconnect(done);
    const bool filed = c.when == Kept;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages WHERE customer_id = ? AND role = 'assistant'", {cid}), filed ? 1 : 0);
    EXPECT_EQ(profile(cid) != before, filed) << profile(cid).toStdString();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer_events WHERE customer_id = ? AND event_type = '全称锁定'", {cid}),
              writes ? 1 : 0);
    if (c.told.isEmpty()) {
      EXPECT_FALSE(ops.toasts.join('|').contains(QStringLiteral("公司全称已修改"))) << ops.toasts.join('|').toStdString();
      if (c.when == UploadDeleted) {
        EXPECT_TRUE(ops.toasts.isEmpty()) << ops.toasts.join('|').toStdString();
      }
    } else {
      EXPECT_TRUE(ops.toasts.contains(c.told)) << ops.toasts.join('|').toStdString();
    }
    // The report written before the store found the name changed does not stay on the page
    // the user has open, as if it were filed: the page is drawn again from what is stored.
    if (c.when == RenamedBeforeWriter) {
      EXPECT_TRUE(ops.redrawn.contains(cid));
    }
    if (writer) {
      ASSERT_TRUE(qobject_cast<QThread*>(writer)->wait(10000));
    }
  }
}

// A new card's report fails while its writer's thread is still ending, and perhaps while
// the customer's page, drawn with the card run in progress, is still loading: the page
// shows the failure alone. The ended writer is no work that keeps the progress on the
// page, and a page still on its way is drawn again from what is left.
TEST_F(Handoff, AFailedCardReportLeavesNoRunInProgressOnThePage) {
  CONFIG.set("deepseek_api_key", "sk-handoff-key-000011112222");
  test::ScriptedReply held = test::json_reply(500, "{}");
  held.hang = true;
  s.ai_threads = [this] { return s.answer_ai_workers; };  // as the window reads them
  for (const bool loading : {false, true}) {
    SCOPED_TRACE(loading ? "the page still loading" : "the page in place");
    // A vendor of its own for each case: a released vendor answers every later request at once.
    test::FakeVendor ds;
    ds.start();
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
    ds.set_default("/chat/completions", held);
    const qint64 cid = add_customer({{"name", "林晓东"}});
    s.current_customer_id = s.page_customer_id = cid;
    page.loading = loading;
    AIWorker* writer = stream.start_writer(cid, ojson::array({{{"role", "user"}, {"content", "报告"}}}), false, {}, {}, {});
    ASSERT_TRUE(wait_for([&] { return ds.count() == 1; }));  // the writer waits for the vendor
    page.scripts.clear();
    ops.drawn.clear();
    ops.warnings.clear();
    Q_EMIT writer->failed(int(cid), DS_TEXT_SERVER_ERROR);
    ASSERT_TRUE(writer->isRunning());
    EXPECT_FALSE(reply.live_skeleton_ready());
    for (const QString& js : page.scripts) EXPECT_FALSE(js.contains(QStringLiteral("r.id='vm-live-msg'"))) << js.toStdString();
    // The key signals' card, which says the report is on its way, goes too.
    EXPECT_TRUE(std::any_of(page.scripts.begin(), page.scripts.end(), [](const QString& js) {
      return js.contains(QStringLiteral("getElementById('vm-early-facts'); if(el) el.remove()"));
    }));
    EXPECT_EQ(test::as_vector(ops.drawn), loading ? std::vector<qint64>{cid} : std::vector<qint64>{});
    ASSERT_EQ(ops.warnings.size(), 1);
    EXPECT_TRUE(ops.warnings[0].startsWith(QStringLiteral("网络或接口异常|")));
    QObject::disconnect(writer, nullptr, &stream, nullptr);
    writer->stop();
    ds.release();
    ASSERT_TRUE(writer->wait(10000));
  }
}

// The end of a run whose page is not on screen, its research failed, its report stored or
// failed: the page on screen, with its own run in progress, keeps its skeleton, status
// line, placeholder, cursors and thinking count, its title and its composer, and no box
// opens over it.
TEST_F(Handoff, ABackgroundRunsEndLeavesThePageOnScreenAsItIs) {
  CONFIG.set("deepseek_api_key", "sk-handoff-key-000011112222");
  const qint64 own = add_customer({{"name", "张38"}});
  const qint64 other = add_customer({{"name", "张2"}, {"full_name", "青岛海达机械有限公司"}});
  enum class Road { DigFailed, NewCardFailed, ReportStored, ReportFailed };
  const struct {
    const char* name;
    Road road;
  } cases[] = {
      {"another customer's dig fails", Road::DigFailed},
      {"a new card fails after the user opened a customer", Road::NewCardFailed},
      {"another customer's report is stored", Road::ReportStored},
      {"another customer's report fails", Road::ReportFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeVendor ds;
    ds.start();
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
    test::ScriptedReply answer = test::sse_reply(
        {ojson{{"choices", ojson::array({{{"delta", {{"content", "### 跟进建议\n先确认展位需求。"}}}}})}}.dump(),
         test::sse_finish(), "[DONE]"});
    answer.hang = c.road == Road::ReportFailed;
    ds.set_default("/chat/completions", answer);
    // The user's page: its own run's report is on its way.
    s.current_customer_id = s.page_customer_id = own;
    ops.label = QStringLiteral("张38");
    ops.composer.clear();
    ops.warnings.clear();
    reply._start_think_block();
    reply._set_live_status(QStringLiteral("✍️ 正在撰写建档报告（约 30-60 秒）…"));
    ASSERT_TRUE(reply.think_timer_running());
    const double think_start = reply.live_think_start();
    page.scripts.clear();

    if (c.road == Road::DigFailed) {
      ManualSearchWorker dig(int(other), {}, {}, {});
      handoff.pipeline_failed(other, QStringLiteral("网络错误"), &dig, 100.0);
    } else if (c.road == Road::NewCardFailed) {
      s.is_creating_new_customer = true;
      PipelineWorker card({}, QStringLiteral("帮我建档"), std::nullopt, true, {}, {});
      handoff.pipeline_failed(0, QStringLiteral("识别失败"), &card, 200.0);
      EXPECT_FALSE(s.is_creating_new_customer);
      EXPECT_TRUE(std::any_of(ops.toasts.begin(), ops.toasts.end(),
                              [](const QString& t) { return t.contains(QStringLiteral("识别失败")); }))
          << ops.toasts.join('|').toStdString();
    } else {
      bool ended = false;
      const auto done = QObject::connect(&stream, &AnswerStream::completion_done, [&] { ended = true; });
      AIWorker* writer =
          stream.start_writer(other, ojson::array({{{"role", "user"}, {"content", "报告"}}}), false, {}, {}, {});
      if (c.road == Road::ReportStored) {
        ASSERT_TRUE(wait_for([&] { return ended; }, 30000));
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages WHERE customer_id = ? AND role = 'assistant'", {other}), 1);
      } else {
        ASSERT_TRUE(wait_for([&] { return ds.count() == 1; }));
        Q_EMIT writer->failed(int(other), DS_TEXT_SERVER_ERROR);
        QObject::disconnect(writer, nullptr, &stream, nullptr);
        writer->stop();
        ds.release();
      }
      QObject::disconnect(done);
      ASSERT_TRUE(writer->wait(10000));
      QCoreApplication::processEvents();
    }
    EXPECT_TRUE(page.scripts.isEmpty()) << page.scripts.join("\n").toStdString();
    EXPECT_TRUE(reply.think_timer_running());
    EXPECT_EQ(reply.live_think_start(), think_start);
    EXPECT_TRUE(reply.live_skeleton_ready());
    EXPECT_EQ(reply.live_status_text(), QStringLiteral("✍️ 正在撰写建档报告（约 30-60 秒）…"));
    EXPECT_EQ(ops.label, QStringLiteral("张38"));
    EXPECT_TRUE(ops.composer.isEmpty()) << ops.composer.toStdString();
    EXPECT_TRUE(ops.warnings.isEmpty()) << ops.warnings.join('|').toStdString();
    EXPECT_EQ(ops.welcomes, 0);
    reply._stop_think_timer();
  }
}

}  // namespace
}  // namespace vm
