// A page's draft is one thing, held per page: what was typed there, the pictures attached or
// given back to it and what a job gave back. The composer and the attachment strip show the
// draft of the page on screen; leaving a page keeps its draft with it, entering one shows
// its own, and ＋ 新建客户 erases nothing given back or kept for the new-card page. A keep
// the database refuses is told as such and deletes no copy; a run in flight at the
// window's close gives back what it holds to its page, kept in the database.
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <unistd.h>

#include "cards/pipeline_worker.h"
#include "chat/pipeline_queue.h"
#include "chat/send_controller.h"
#include "chat/send_tasks_fixture.h"
#include "core/timings.h"
#include "customers/customer_tree_controller.h"
#include "customers/tree_actions.h"
#include "records/page_draft_store.h"
#include "records/records_fixture.h"
#include "support/fake_ai_vendors.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"
#include "widgets/msg_box.h"
#include "widgets/multi_line_input.h"
#include "widgets/toast_widget.h"
#include "window/answer_wiring.h"
#include "window/centre_column.h"
#include "window/composer_wiring.h"
#include "intel_assistant/intel_hub_dialog.h"
#include "window/left_column.h"
#include "window/main_window.h"
#include "window/send_wiring.h"
#include "window/window_exit.h"

namespace vm {
namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// A card run that fails as the recognition does when the vision service gives no whole answer.
class FailingRun : public PipelineWorker {
 public:
  explicit FailingRun(const PipelineTask& t)
      : PipelineWorker(t.pending_snapshot, t.text, t.current_customer_id, t.use_search, {}, {}) {}

 protected:
  void run() override {
    Q_EMIT failed(current_customer_id.value_or(0), u("截图没能识别：识图服务没有给出完整结果，请稍后重新发送。"));
  }
};

class PageDraftsWindow : public test::RecordsDbTest {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  void SetUp() override {
    RecordsDbTest::SetUp();
    _reset_prompt_jobs_stop();
    wf.write(shot, "png");
    lin = add_customer({{"name", u("林晓东")}, {"company", u("晓东机械")}});
    zhao = add_customer({{"name", u("赵敏")}});
  }
  void TearDown() override {
    w.reset();
    ds.stop();
    RecordsDbTest::TearDown();
  }
  MainWindow& make() {
    WindowHooks h;
    h._check_monthly_schedule = [] {};
    w = std::make_unique<MainWindow>(MainWindowServices{}, h);
    EXPECT_TRUE(test::wait_until([&] { return !w->db_setup_running(); }, 60000));
    return *w;
  }
  void runs_are(PipelineQueue::WorkerFactory make) { w->window_send_tasks().queue.set_worker_factory(std::move(make)); }
  void runs_fail() {
    runs_are([](const PipelineTask& t) { return new FailingRun(t); });
  }
  // A click on the customer's row, as the tree delivers it.
  void click_row(qint64 cid) {
    w->tree_controller()._pending_click_cid = cid;
    w->tree_controller()._execute_pending_click();
  }
  void new_card_click() { w->left_column().btn_new_customer->click(); }
  // Attaches the screenshot, types `line` and sends, as the user does.
  void send_shot(const QString& line) {
    w->window_state().pending_files << shot;
    w->window_answers().ops._refresh_pending_display();
    w->centre_column().input_area->setPlainText(line);
    w->window_sending().send.on_send_clicked();
  }
  // The next message box is answered with its OK button.
  static void press_ok(test::ModalScript& box) {
    box.then([](QWidget* d) {
      auto* b = qobject_cast<MsgBox*>(d);
      if (!b) return false;
      QTimer::singleShot(0, b->btn_ok, &QPushButton::click);
      return true;
    });
  }
  void type(const QString& text) { w->centre_column().input_area->setPlainText(text); }
  QString composer() const { return w->centre_column().input_area->toPlainText(); }
  QStringList strip() const { return w->window_state().pending_files; }
  bool runs_ended() const { return !w->window_send_tasks().queue.is_pipeline_running; }
  QString toast() const { return w->current_toast() ? w->current_toast()->label->text() : QString(); }
  // Until the run has ended and the pictures' give-back, which a job checks, has come.
  void settle() {
    ASSERT_TRUE(test::wait_until([&] { return runs_ended(); }, 20000));
    for (int i = 0; i < 5; ++i) {
      w->window_answers().handoff.shut_down(10000);
      QCoreApplication::processEvents();
    }
    _reset_prompt_jobs_stop();
  }

  // The assistant's vendor, answering every question at once.
  void assistant_answers() {
    ds.start();
    CONFIG.set("deepseek_api_key", "sk-page-drafts-000011112222");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
    ds.set_default("/chat/completions",
                   test::sse_reply({ojson{{"choices", ojson::array({{{"delta", {{"content", "您好！"}}}}})}}.dump(),
                                    test::sse_finish(), "[DONE]"}));
  }
  bool answered() const { return !w->window_answers().answers._general_search_running; }
  // The database refuses (or takes again) every write of the kept rows.
  void kept_rows_refuse(bool refuse = true) {
    auto c = conn();
    for (const char* what : {"INSERT", "UPDATE", "DELETE"})
      c->execute(refuse ? u("CREATE TRIGGER refuse_kept_%1 BEFORE %1 ON page_drafts BEGIN "
                            "SELECT RAISE(ABORT, 'database or disk is full'); END")
                              .arg(QLatin1String(what))
                        : u("DROP TRIGGER refuse_kept_%1").arg(QLatin1String(what)));
    c->commit();
  }

  test::FakeVendor ds;
  const QString shot = u("data/uploads/shot.png");
  std::unique_ptr<MainWindow> w;
  qint64 lin = 0, zhao = 0;
};

// A run that fails on 林晓东's page gives his line and picture back to his page: another
// customer's page, the page a pin of another customer shows and the new-card page each
// show their own draft, and his page shows his again.
TEST_F(PageDraftsWindow, WhatIsGivenBackStaysWithItsPageThroughPageChangesAPinAndANewCard) {
  make();
  runs_fail();
  click_row(lin);
  send_shot(u("看这张"));
  type(u("另外"));
  settle();
  ASSERT_EQ(composer(), u("看这张\n另外"));
  ASSERT_EQ(strip(), QStringList{shot});

  click_row(zhao);
  EXPECT_EQ(w->window_state().current_customer_id, std::optional<qint64>(zhao));
  EXPECT_TRUE(strip().isEmpty()) << "his picture stays with his page";
  EXPECT_EQ(composer(), QString());
  type(u("给赵敏的"));
  click_row(lin);
  EXPECT_EQ(composer(), u("看这张\n另外"));
  EXPECT_EQ(strip(), QStringList{shot});
  click_row(zhao);
  EXPECT_EQ(composer(), u("给赵敏的"));
  EXPECT_TRUE(strip().isEmpty());

  // A pin shows the customer pinned: his page with his draft.
  click_row(lin);
  w->tree_action_controller()._toggle_pin_customer(zhao);
  ASSERT_EQ(w->window_state().current_customer_id, std::optional<qint64>(zhao));
  EXPECT_TRUE(strip().isEmpty());
  EXPECT_EQ(composer(), u("给赵敏的"));
  click_row(lin);

  new_card_click();
  EXPECT_TRUE(strip().isEmpty());
  EXPECT_EQ(composer(), QString());
  click_row(lin);
  EXPECT_EQ(composer(), u("看这张\n另外"));
  EXPECT_EQ(strip(), QStringList{shot});
  EXPECT_TRUE(QFile::exists(shot));
}

// A new card that fails with its page on screen: after its box the line and the picture are
// together on that page, and ＋ 新建客户, clicked once or twice, erases neither; what a job
// kept for the new-card page comes back there, also when it is clicked twice.
TEST_F(PageDraftsWindow, TheNewCardPageKeepsWhatItWasGivenBackThroughItsBoxAndRepeatedClicks) {
  make();
  runs_fail();
  new_card_click();
  test::ModalScript box;
  press_ok(box);
  send_shot(u("新客户的话"));
  settle();
  ASSERT_TRUE(test::wait_until([&] { return box.done(); }, 20000));
  settle();
  EXPECT_EQ(composer(), u("新客户的话"));
  EXPECT_EQ(strip(), QStringList{shot});
  EXPECT_TRUE(test::kept_for_page(NEW_CARD_DRAFT).isEmpty());
  for (int click = 0; click < 2; ++click) {
    SCOPED_TRACE(click);
    new_card_click();
    EXPECT_EQ(composer(), u("新客户的话"));
    EXPECT_EQ(strip(), QStringList{shot});
  }

  // Kept for the new-card page while another page was on screen, then taken by its page.
  click_row(lin);
  wf.write(u("data/uploads/card.png"), "png");
  ASSERT_EQ(keep_page_text(NEW_CARD_DRAFT, u("下周来看展位"), {u("data/uploads/card.png")}), KeepResult::stored);
  new_card_click();
  new_card_click();
  EXPECT_EQ(composer(), u("下周来看展位\n新客户的话"));
  EXPECT_EQ(strip(), (QStringList{shot, u("data/uploads/card.png")}));
}

// The database refuses the kept row (a full disk, another program holding it): the toast
// says the line and the picture could not be stored, no copy is deleted, and his page still
// shows both for the rest of the session.
TEST_F(PageDraftsWindow, AKeepTheDatabaseRefusesIsToldAndItsPageStillGetsItBack) {
  make();
  {
    auto c = conn();
    c->execute(u("CREATE TRIGGER refuse_kept_insert BEFORE INSERT ON page_drafts BEGIN "
                 "SELECT RAISE(ABORT, 'database or disk is full'); END"));
    c->commit();
  }
  runs_fail();
  click_row(lin);
  send_shot(u("看这张"));
  click_row(zhao);
  type(u("给赵敏的"));
  settle();
  const QString told = toast();
  EXPECT_FALSE(told.contains(u("已留在「林晓东」的页面"))) << told.toStdString();
  EXPECT_TRUE(told.contains(u("未能存盘"))) << told.toStdString();
  EXPECT_TRUE(QFile::exists(shot)) << "a refused keep deletes no copy";
  EXPECT_EQ(composer(), u("给赵敏的"));
  EXPECT_TRUE(strip().isEmpty());
  click_row(lin);
  EXPECT_EQ(composer(), u("看这张"));
  EXPECT_EQ(strip(), QStringList{shot});
}

// The window closes while a run still reads: what it was sent with is kept for its page in
// the database, on the page road and the new-card road, whether its page or another was on
// screen, and its page gives it back at the next start.
TEST_F(PageDraftsWindow, ARunInFlightAtTheCloseGivesItsLineAndPictureToItsPage) {
  for (const bool new_card : {false, true}) {
    for (const bool away : {false, true}) {
      SCOPED_TRACE(std::string(new_card ? "new-card road, " : "page road, ") +
                   (away ? "another page on screen" : "its page on screen"));
      test::forget_kept_pages();
      make();
      runs_are(test::reading_run);
      const auto open_its_page = [&] { new_card ? new_card_click() : click_row(lin); };
      open_its_page();
      send_shot(u("看这张"));
      ASSERT_TRUE(test::wait_until([&] { return !w->window_state().answer_pipeline_workers.isEmpty(); }, 20000));
      if (away) {
        click_row(zhao);
        type(u("给赵敏的"));
      }
      w->close();
      ASSERT_TRUE(finish_window(std::move(w)));
      // The end leaves every event loop ended for good; the next start runs its own again.
      QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
      QCoreApplication::exec();
      EXPECT_EQ(test::kept_for_page(new_card ? NEW_CARD_DRAFT : lin), u("看这张|") + shot);
      EXPECT_TRUE(QFile::exists(shot));

      make();
      open_its_page();
      EXPECT_EQ(composer(), u("看这张"));
      EXPECT_EQ(strip(), QStringList{shot});
      w.reset();
    }
  }
}

// A task for 赵敏's page waits in the queue behind 林晓东's run when the window closes: it
// never starts, and what it was sent with is kept for 赵敏's page as the run's is for his.
TEST_F(PageDraftsWindow, ATaskStillQueuedAtTheCloseIsKeptForItsPage) {
  make();
  runs_are(test::reading_run);
  wf.write(u("data/uploads/second.png"), "png");
  click_row(lin);
  send_shot(u("看这张"));
  ASSERT_TRUE(test::wait_until([&] { return !w->window_state().answer_pipeline_workers.isEmpty(); }, 20000));
  click_row(zhao);
  w->window_state().pending_files << u("data/uploads/second.png");
  w->window_send_tasks().start._start_existing_customer_pipeline(u("赵总的截图"), false);
  ASSERT_EQ(w->window_send_tasks().queue.pipeline_queue.size(), 1u);
  w->close();
  ASSERT_TRUE(finish_window(std::move(w)));
  QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
  EXPECT_EQ(test::kept_for_page(lin), u("看这张|") + shot);
  EXPECT_EQ(test::kept_for_page(zhao), u("赵总的截图|data/uploads/second.png"));
}

// The intel column has a draft of its own: what was typed and attached on 林晓东's page
// waits there while the assistant is used, and a question sent from the welcome page goes
// to the assistant without staying behind on the welcome page.
TEST_F(PageDraftsWindow, TheIntelColumnKeepsADraftOfItsOwn) {
  assistant_answers();
  make();
  click_row(lin);
  w->window_state().pending_files << shot;
  w->window_answers().ops._refresh_pending_display();
  type(u("给林的话"));
  w->left_column().btn_mode_intel->click();
  EXPECT_EQ(composer(), QString());
  EXPECT_TRUE(strip().isEmpty());
  type(u("问一句"));
  w->left_column().btn_mode_customer->click();
  EXPECT_EQ(w->window_state().current_customer_id, std::optional<qint64>(lin));
  EXPECT_EQ(composer(), u("给林的话"));
  EXPECT_EQ(strip(), QStringList{shot});
  w->left_column().btn_mode_intel->click();
  EXPECT_EQ(composer(), u("问一句"));
  w->left_column().btn_mode_customer->click();

  new_card_click();
  type(u("最近有什么展会新闻"));
  w->window_sending().send.on_send_clicked();
  ASSERT_TRUE(test::wait_until([&] { return answered(); }, 20000));
  EXPECT_EQ(w->window_state().current_customer_id, INTEL_MODE_CID);
  w->left_column().btn_mode_customer->click();
  new_card_click();
  EXPECT_EQ(composer(), QString()) << "the question sent is not kept for the page it was typed on";
}

// A dig brings its question from the hub (开始深挖, or a source's 🔍 深挖), not from the
// composer: the page left keeps its draft as it was, what was typed there and what a
// failure gave back there alike, whichever way the user comes back to it.
TEST_F(PageDraftsWindow, ADigFromTheHubLeavesEveryPagesDraftAsItWas) {
  assistant_answers();
  make();
  struct Case {
    const char* name;
    bool new_card;    // the draft is on the new-card page, else on 林晓东's
    bool given_back;  // a failed run gave it back, else the user typed and attached it
    bool by_source;   // the source card's 🔍 深挖, else 开始深挖
    bool by_mode;     // back by 专属客户, else by another's row and then his (or ＋ 新建客户)
  };
  const Case cases[] = {
      {"typed, 开始深挖, back by 专属客户", false, false, false, true},
      {"typed, 🔍 深挖, back by his row", false, false, true, false},
      {"given back, 开始深挖, back by his row", false, true, false, false},
      {"given back, 🔍 深挖, back by 专属客户", false, true, true, true},
      {"a new card given back, 开始深挖, back by 专属客户", true, true, false, true},
      {"a new card given back, 🔍 深挖, back by ＋ 新建客户", true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto open_its_page = [&] { c.new_card ? new_card_click() : click_row(lin); };
    open_its_page();
    QString line = u("明天再发给他");
    if (c.given_back) {
      runs_fail();
      test::ModalScript box;
      press_ok(box);
      line = u("看这张");
      send_shot(line);
      settle();
      // A new card's line comes back after its box.
      if (c.new_card) {
        ASSERT_TRUE(test::wait_until([&] { return composer() == line; }, 20000));
      }
      settle();
    } else {
      w->window_state().pending_files << shot;
      w->window_answers().ops._refresh_pending_display();
      type(line);
    }
    ASSERT_EQ(composer(), line);
    ASSERT_EQ(strip(), QStringList{shot});

    w->_show_recommended_sources();
    auto* hub = qobject_cast<IntelHubDialog*>(w->intel_hub_dialog());
    ASSERT_TRUE(hub);
    if (c.by_source) {
      hub->_create_card(u("行业媒体"), u("你好"), u("常发采购信息"), u("#2563EB"));
      QPushButton* dig = nullptr;
      for (QPushButton* b : hub->findChildren<QPushButton*>())
        if (b->text() == u("🔍 深挖")) dig = b;
      ASSERT_TRUE(dig);
      dig->click();
    } else {
      hub->dig_input->setText(u("你好"));
      hub->btn_dig->click();
    }
    EXPECT_EQ(w->window_state().current_customer_id, INTEL_MODE_CID);
    ASSERT_TRUE(test::wait_until([&] { return answered(); }, 60000));
    EXPECT_EQ(composer(), QString()) << "the intel column shows its own draft";

    // 专属客户 shows the page the dig was asked from; the other way back goes through
    // another customer's page first.
    w->left_column().btn_mode_customer->click();
    if (!c.by_mode) {
      click_row(zhao);
      open_its_page();
    }
    EXPECT_EQ(w->window_state().current_customer_id, c.new_card ? std::nullopt : std::optional<qint64>(lin));
    EXPECT_EQ(composer(), line);
    EXPECT_EQ(strip(), QStringList{shot});
    // The next case starts from an empty page.
    type(QString());
    w->window_state().pending_files.clear();
    w->window_answers().ops._refresh_pending_display();
    click_row(zhao);
  }
}

// What was kept for 林晓东's page comes back once. A take the database refuses (another
// program holds it, a full disk) shows nothing, and the page takes it at its next drawing:
// sent from there, his line and picture go out once, and nothing comes back after that.
TEST_F(PageDraftsWindow, AKeptDraftWhoseTakeIsRefusedComesBackOnce) {
  make();
  QStringList sent;
  runs_are([&sent](const PipelineTask& t) {
    sent << t.text + u("|") + t.pending_snapshot.join(QLatin1Char(','));
    return new test::FakeRun(t, {});
  });
  const auto send_what_shows = [&] {
    w->window_sending().send.on_send_clicked();
    ASSERT_TRUE(test::wait_until([&] { return runs_ended(); }, 20000));
  };
  click_row(zhao);
  ASSERT_EQ(keep_page_text(lin, u("明天再发给他"), {shot}), KeepResult::stored);
  kept_rows_refuse();

  click_row(lin);
  EXPECT_EQ(composer(), QString()) << "nothing it could not take";
  EXPECT_TRUE(strip().isEmpty());
  send_what_shows();
  EXPECT_EQ(test::kept_for_page(lin), u("明天再发给他|") + shot) << "still kept for his page";

  click_row(zhao);
  kept_rows_refuse(false);
  click_row(lin);
  EXPECT_EQ(composer(), u("明天再发给他"));
  EXPECT_EQ(strip(), QStringList{shot});
  send_what_shows();
  click_row(zhao);
  click_row(lin);
  EXPECT_EQ(composer(), QString());
  EXPECT_TRUE(strip().isEmpty());
  EXPECT_EQ(sent, QStringList{u("明天再发给他|") + shot}) << "sent once";
  EXPECT_TRUE(test::kept_for_page(lin).isEmpty());
}

}  // namespace
}  // namespace vm
