// The window's part of the card tasks: a run queued through the window reaches the
// window's slots and frees the queue, and the switch to a new card empties the window.
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>
#include <unistd.h>

#include "cards/pipeline_worker.h"
#include "cards/prompt_context.h"
#include "chat/pipeline_queue.h"
#include "core/timings.h"
#include "records/records_fixture.h"
#include "support/modal_helpers.h"
#include "widgets/multi_line_input.h"
#include "window/main_window.h"
#include "window/answer_wiring.h"
#include "window/send_wiring.h"

namespace vm {
namespace {

class AppendRun : public PipelineWorker {
 public:
  AppendRun(const PipelineTask& t, qint64 cid)
      : PipelineWorker(t.pending_snapshot, t.text, t.current_customer_id, t.use_search, {}, {}), cid_(cid) {}

 protected:
  void run() override { Q_EMIT append_ready(cid_, false); }

 private:
  qint64 cid_;
};

// A run that reports its customer as a finished recognition does: opened as a new card or
// a known person (`created`), jumped to from the page it was sent on (`jumped`), or its
// chat appended (`appended`).
class ReportingRun : public PipelineWorker {
 public:
  ReportingRun(const PipelineTask& t, qint64 created, qint64 jumped, qint64 appended)
      : PipelineWorker(t.pending_snapshot, t.text, t.current_customer_id, t.use_search, {}, {}),
        created_(created), jumped_(jumped), appended_(appended) {}

 protected:
  void run() override {
    if (jumped_) Q_EMIT jump_to_customer(jumped_);
    if (created_) Q_EMIT customer_created(created_, QStringLiteral("丙总"), QStringLiteral("丙公司"));
    if (appended_) Q_EMIT append_ready(appended_, false);
  }

 private:
  qint64 created_, jumped_, appended_;
};

// A new card whose company the run could not settle: it holds the card for the user.
class HoldingRun : public PipelineWorker {
 public:
  explicit HoldingRun(const PipelineTask& t)
      : PipelineWorker(t.pending_snapshot, t.text, t.current_customer_id, t.use_search, {}, {}) {}

 protected:
  void run() override {
    _hold_card({{"name", "丁总"}, {"company", "丁公司"}});
    Q_EMIT confirm_needed(-7, QStringLiteral("AMBIGUOUS"), {}, QStringLiteral("[\"丁精密机械有限公司\"]"), {});
  }
};

// Screenshots sent on a customer's page that show somebody not on file: the run asks
// whether to build a new card, and waits for the answer.
class StrangerRun : public PipelineWorker {
 public:
  explicit StrangerRun(const PipelineTask& t)
      : PipelineWorker(t.pending_snapshot, t.text, t.current_customer_id, t.use_search, {}, {}) {}
  QString answer;

 protected:
  void run() override { answer = _wait_for_conflict_choice(QStringLiteral("李四"), QStringLiteral("凯达机械")); }
};

class SendWindow : public test::RecordsDbTest {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  void SetUp() override {
    RecordsDbTest::SetUp();
    _reset_prompt_jobs_stop();
  }
  void TearDown() override {
    w.reset();
    RecordsDbTest::TearDown();
  }
  MainWindow& make() {
    WindowHooks h;
    h._show_welcome = [] {};
    h._show_new_customer_hint = [this] { ++hints; };
    w = std::make_unique<MainWindow>(MainWindowServices{}, h);
    return *w;
  }
  std::unique_ptr<MainWindow> w;
  int hints = 0;
};

TEST_F(SendWindow, ARunQueuedThroughTheWindowReachesItsSlotsAndFreesTheQueue) {
  MainWindow& win = make();
  const qint64 cid = add_customer({{"name", "王总"}});
  win.window_send_tasks().queue.set_worker_factory([cid](const PipelineTask& t) { return new AppendRun(t, cid); });
  win.window_state().pending_files = {QStringLiteral("data/uploads/a.png")};
  win.window_state().new_card_page = true;  // sent with no customer open: the new-card page's run
  win.window_send_tasks().start._start_existing_customer_pipeline(QStringLiteral("补充"), false);
  EXPECT_TRUE(win.window_state().pending_files.isEmpty());
  ASSERT_TRUE(test::wait_until([&] { return !win.window_send_tasks().queue.is_pipeline_running; }, 20000));
  EXPECT_EQ(win.window_state().current_customer_id, std::optional<qint64>(cid)) << "the appended customer is opened";
  win.window_answers().ops._refresh_busy_state();
  EXPECT_TRUE(win.centre_column().btn_send->isEnabled());
}

// A card run opens the customer it found only while the page it was sent from is still on
// screen; a user who went to another customer meanwhile stays there with what they typed.
TEST_F(SendWindow, ACardRunOpensItsCustomerOnlyOverThePageItWasSentFrom) {
  enum class From { Page, NewCard };
  const struct {
    const char* name;
    From from;
    bool created, jumped, appended;
    bool user_left;
  } cases[] = {
      {"chat appended, still on the page", From::Page, false, false, true, false},
      {"chat appended, the user went elsewhere", From::Page, false, false, true, true},
      {"a known person found, still on the page", From::Page, true, true, false, false},
      {"a known person found, the user went elsewhere", From::Page, true, true, false, true},
      {"a new card built, still on the new-card page", From::NewCard, true, false, false, false},
      {"a new card built, the user went elsewhere", From::NewCard, true, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MainWindow& win = make();
    const qint64 page = add_customer({{"name", "甲总"}});
    const qint64 other = add_customer({{"name", "乙总"}});
    const qint64 found = add_customer({{"name", "丙总"}, {"company", "丙公司"}});
    const qint64 target = c.from == From::Page && !c.jumped ? page : found;
    win.window_send_tasks().queue.set_worker_factory([&](const PipelineTask& t) {
      return new ReportingRun(t, c.created ? target : 0, c.jumped ? target : 0, c.appended ? target : 0);
    });
    win.window_state().pending_files = {QStringLiteral("data/uploads/a.png")};
    if (c.from == From::Page) {
      win.select_customer_by_id(page);
      win.window_send_tasks().start._start_existing_customer_pipeline(QStringLiteral("补充"), false);
    } else {
      win.window_send_tasks().start._start_new_customer_pipeline(QStringLiteral("新名片"), false);
    }
    // The run's signals wait in the queue: the user's click comes first.
    if (c.user_left) {
      win.select_customer_by_id(other);
      win.centre_column().input_area->setPlainText(QStringLiteral("给乙总的草稿"));
    }
    ASSERT_TRUE(test::wait_until([&] { return !win.window_send_tasks().queue.is_pipeline_running; }, 20000));
    const qint64 shown = c.user_left ? other : target;
    EXPECT_EQ(win.window_state().current_customer_id, std::optional<qint64>(shown));
    EXPECT_EQ(win.window_state().page_customer_id, std::optional<qint64>(shown));
    if (c.user_left) {
      EXPECT_EQ(win.centre_column().input_area->toPlainText(), QStringLiteral("给乙总的草稿"));
    }
    w.reset();
    auto db = conn();
    db->execute(QStringLiteral("DELETE FROM customers"));
    db->commit();
  }
}

// A new card's confirmation card that comes while the user works on another customer's
// page leaves that page; the new-card page shows it, each time until it is answered.
TEST_F(SendWindow, AHeldCardWaitsForTheNewCardPage) {
  MainWindow& win = make();
  const qint64 other = add_customer({{"name", "乙总"}});
  win.window_send_tasks().queue.set_worker_factory([](const PipelineTask& t) { return new HoldingRun(t); });
  win.window_state().pending_files = {QStringLiteral("data/uploads/a.png")};
  win.window_send_tasks().start._start_new_customer_pipeline(QStringLiteral("新名片"), false);
  win.select_customer_by_id(other);
  ASSERT_TRUE(test::wait_until([&] { return !win.window_send_tasks().queue.is_pipeline_running; }, 20000));
  ASSERT_TRUE(win.window_state()._confirm_states.count(-7));
  EXPECT_EQ(win.window_state().page_customer_id, std::optional<qint64>(other));
  EXPECT_FALSE(win.window_state()._last_body_html.contains(QStringLiteral("丁精密机械有限公司")));

  win.left_column().btn_new_customer->click();
  EXPECT_FALSE(win.window_state().current_customer_id);
  EXPECT_TRUE(win.window_state()._last_body_html.contains(QStringLiteral("丁精密机械有限公司")));
  EXPECT_EQ(hints, 0);
  // Left unanswered, it is shown again; once answered the next new card has the page to itself.
  win.select_customer_by_id(other);
  win.left_column().btn_new_customer->click();
  EXPECT_TRUE(win.window_state()._last_body_html.contains(QStringLiteral("丁精密机械有限公司")));
  EXPECT_EQ(hints, 0);
  win.window_state()._confirm_states.erase(-7);
  win.left_column().btn_new_customer->click();
  EXPECT_EQ(hints, 1);
}

// The user went to another customer's page before the run asked: the question waits for
// the page the screenshots were sent from and is asked there.
TEST_F(SendWindow, AQuestionAboutTheScreenshotsWaitsForTheirPage) {
  Timings t;
  t.pipeline_user_wait = ms(120000);  // far beyond any wait of the test
  set_timings(t);
  MainWindow& win = make();
  const qint64 page = add_customer({{"name", "甲总"}});
  const qint64 other = add_customer({{"name", "乙总"}});
  StrangerRun* run = nullptr;
  win.window_send_tasks().queue.set_worker_factory([&](const PipelineTask& task) { return run = new StrangerRun(task); });
  win.select_customer_by_id(page);
  win.window_state().pending_files = {QStringLiteral("data/uploads/a.png")};
  win.window_send_tasks().start._start_existing_customer_pipeline(QStringLiteral("补充"), false);
  win.select_customer_by_id(other);
  int questions = 0;
  test::ModalScript box;
  box.then([&](QWidget* d) {
    ++questions;
    EXPECT_EQ(win.window_state().current_customer_id, std::optional<qint64>(page));
    if (auto* dlg = qobject_cast<QDialog*>(d)) dlg->reject();
    return true;
  });
  // The run has asked and waits; the user is still on the other page.
  ASSERT_TRUE(test::wait_until([&] { return run && run->isRunning(); }, 20000));
  QCoreApplication::processEvents();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(questions, 0);
  EXPECT_EQ(win.window_state().current_customer_id, std::optional<qint64>(other));

  win.select_customer_by_id(page);
  ASSERT_TRUE(test::wait_until([&] { return !win.window_send_tasks().queue.is_pipeline_running; }, 20000));
  EXPECT_EQ(questions, 1);
  set_timings(Timings());
}

TEST_F(SendWindow, ANewCardEmptiesTheWindow) {
  MainWindow& win = make();
  set_customer(win.window_state(), QVariant(7));
  win.top_row().top_customer_label->setText(QStringLiteral("王总 · 青岛某机械"));
  win.top_row().btn_toggle_right->click();
  ASSERT_TRUE(win.window_state().right_visible);
  win.window_state().pending_files = {QStringLiteral("data/uploads/a.png")};
  win.centre_column().btn_roleplay->setCheckable(true);
  win.centre_column().btn_roleplay->setChecked(true);
  win.window_state()._is_roleplay_mode = true;
  win.left_column().btn_new_customer->click();
  EXPECT_FALSE(win.window_state().current_customer_id);
  EXPECT_TRUE(win.top_row().top_customer_label->text().isEmpty());
  EXPECT_TRUE(win.window_state().pending_files.isEmpty());
  EXPECT_FALSE(win.window_state().right_visible);
  EXPECT_FALSE(win.top_row().btn_toggle_right->isChecked());
  EXPECT_FALSE(win.centre_column().btn_roleplay->isChecked());
  EXPECT_FALSE(win.window_state()._is_roleplay_mode);
  EXPECT_EQ(hints, 1);
  EXPECT_EQ(win.centre_column().input_area->placeholderText(), QStringLiteral("粘贴单张截图极速建档，老客户请点上方胶囊导入..."));
  // With the column already hidden, it stays as it is.
  win.left_column().btn_new_customer->click();
  EXPECT_FALSE(win.window_state().right_visible);
  EXPECT_EQ(hints, 2);
}

}  // namespace
}  // namespace vm
