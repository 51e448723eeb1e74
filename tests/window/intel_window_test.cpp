// Intel mode in the window: the composer's send in intel mode reaches the assistant, its
// answer is stored and drawn; the page actions of intel mode reach their handlers and the
// material save's success reaches the window's signal.
#include <QButtonGroup>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>
#include <unistd.h>

#include "ammo/ammo_snapshot.h"
#include "chat/message_actions_fixture.h"
#include "core/config_store.h"
#include "support/fake_ai_vendors.h"
#include "support/modal_helpers.h"
#include "widgets/msg_box.h"
#include "window/composer_wiring.h"
#include "widgets/multi_line_input.h"
#include "window/action_wiring.h"
#include "window/answer_wiring.h"
#include "window/intel_wiring.h"
#include "window/main_window.h"

namespace vm {
namespace {

using test::wait_for;

// Drives a real main window against a fake vendor: setup points the configured API base at that
// vendor and queues its replies, a test then clicks the mode button, fills the input and sends.
// The answer arrives asynchronously, so each test waits on the window's state before reading the
// drawn page. The save hook writes into the fixture's own list, which is declared after the window
// and would be destroyed before it; teardown therefore drops the window first, and stops the
// vendor last.
class IntelWindow : public test::RecordsDbTest {
 protected:
  static void SetUpTestSuite() {
    // Chromium refuses to start its sandbox as root, so the variable has to be in place before the
    // first web view is created.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  void SetUp() override {
    RecordsDbTest::SetUp();
    _reset_prompt_jobs_stop();
    ds.start();
    CONFIG.set("deepseek_api_key", "sk-intel-window-000011112222");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
    CONFIG.set("current_exhibition", "越南机床展");
    // The filing answer has the same "a|b" form the save hook builds, so the saved entry can be
    // compared with this text directly.
    ds.set_default_for("", "请为以下展会情报分配", test::chat_reply("通用|买家"));
    // One streamed answer: a single text chunk, the finish event, then the closing [DONE].
    ds.set_default("/chat/completions",
                   test::sse_reply({ojson{{"choices", ojson::array({{{"delta", {{"content", "您好！"}}}}})}}.dump(), test::sse_finish(),
                                    "[DONE]"}));
    WindowHooks h;
    h._show_welcome = [] {};
    h._on_save_intel_success = [this](const QString& pl, const QString& dim) { saved << pl + "|" + dim; };
    w = std::make_unique<MainWindow>(MainWindowServices{}, h);
  }
  void TearDown() override {
    w.reset();
    forget_ammo_library();
    RecordsDbTest::TearDown();
    ds.stop();
  }
  test::FakeVendor ds;
  std::unique_ptr<MainWindow> w;
  QStringList saved;
};

TEST_F(IntelWindow, ASendInIntelModeIsAnsweredAndTheIntelPageActionsReachTheirHandlers) {
  w->left_column().btn_mode_intel->click();
  ASSERT_EQ(w->left_column().mode_group->checkedId(), 1);
  EXPECT_EQ(w->window_state().current_customer_id, INTEL_MODE_CID);
  w->centre_column().input_area->setPlainText(QStringLiteral("你好"));
  w->window_sending().send.on_send_clicked();
  EXPECT_TRUE(w->centre_column().input_area->toPlainText().isEmpty());
  // Checked before any waiting, so the send itself must set the history id; the assertion also
  // guards the dereference below.
  ASSERT_TRUE(w->window_state()._active_search_history_id);
  ASSERT_TRUE(wait_for([&] { return !w->window_answers().answers._general_search_running; }));
  const qint64 hid = *w->window_state()._active_search_history_id;
  EXPECT_EQ(w->window_state()._current_intel_history_id, hid);
  EXPECT_TRUE(w->window_state()._last_body_html.contains(QStringLiteral("您好！")));
  EXPECT_EQ(w->window_intel().mode._last_intel_text, QStringLiteral("您好！"));
  EXPECT_GT(w->left_column().intel_list->count(), 1);

  const QString mid = text(QStringLiteral("SELECT id FROM ai_messages WHERE history_id=? AND role='assistant'"), {hid});
  // This action takes the bare id of the stored assistant message, while chip_search below takes a
  // prefixed item id, such as "intel_7" for row 7.
  w->window_actions().dispatcher._on_chat_action(QStringLiteral("save_intel"), mid);
  ASSERT_TRUE(wait_for([&] { return !saved.isEmpty(); }));
  EXPECT_EQ(saved, QStringList{QStringLiteral("通用|买家")});

  auto c = conn();
  const qint64 item = c->execute(QStringLiteral("INSERT INTO daily_intel (content, intel_date) VALUES (?, '2026-05-20')"),
                                 {QStringLiteral("越南机床展新增展馆")})
                          .lastrowid();
  // An uncommitted row is invisible to other SQLite connections, so it is committed before the
  // handler looks it up.
  c->commit();
  w->window_actions().dispatcher._on_chat_action(QStringLiteral("chip_search"), QStringLiteral("intel_") + QString::number(item));
  EXPECT_EQ(w->window_state()._current_viewing_intel_id, item);
  EXPECT_TRUE(w->window_state()._last_body_html.contains(QStringLiteral("越南机床展新增展馆")));

  // Back in customer mode and again in intel mode: the item is shown again.
  w->left_column().btn_mode_customer->click();
  // Emptied so that the last check proves a fresh drawing; the html left from the first showing
  // would satisfy it otherwise.
  w->window_state()._last_body_html.clear();
  w->left_column().btn_mode_intel->click();
  EXPECT_TRUE(w->window_state()._last_body_html.contains(QStringLiteral("越南机床展新增展馆")));
}

// The vendor failing the answer: its failure box shows, and the page and the stall check
// are done with the answer too, so the next question starts from a clean page.
TEST_F(IntelWindow, AFailedAnswerEndsItsWaitingBlockAndIsForgottenByTheStallCheck) {
  // Replaces the streamed default from the setup on the same path, so the send now gets a 500.
  ds.set_default("/chat/completions", test::json_reply(500, R"({"error": {"message": "upstream failed"}})"));
  test::ModalScript boxes;
  QString box_title;
  // Stays empty if the box never came up, which keeps "not sampled" apart from "sampled and idle".
  std::optional<RunningWork> while_shown;  // what the stall check sees while the box is up
  boxes.then([&](QWidget* m) {
    auto* box = qobject_cast<MsgBox*>(m);
    if (!box) return false;
    box_title = box->windowTitle();
    // Taken before accept(), since work that ended only after the box closed would otherwise go
    // unnoticed.
    while_shown = running_work_of(*w, w->window_answers());
    box->accept();
    return true;
  });
  w->left_column().btn_mode_intel->click();
  w->centre_column().input_area->setPlainText(QStringLiteral("你好"));
  w->window_sending().send.on_send_clicked();
  ASSERT_TRUE(wait_for([&] { return !box_title.isEmpty(); }, 60000));
  ASSERT_TRUE(while_shown);
  EXPECT_TRUE(while_shown->streaming_ids.empty());
  EXPECT_FALSE(while_shown->general_search_running);
  // The waiting text must go while the failure note and the user's question both stay on the page.
  ASSERT_TRUE(wait_for([&] { return !w->window_state()._last_body_html.contains(QStringLiteral("正在深度分析并检索")); }));
  EXPECT_TRUE(w->window_state()._last_body_html.contains(QStringLiteral("本次回答失败")));
  EXPECT_TRUE(w->window_state()._last_body_html.contains(QStringLiteral("你好")));
  // Running workers are checked only here, with a wait, because a worker may still be winding down
  // while the box is up.
  ASSERT_TRUE(wait_for([&] {
    const RunningWork work = running_work_of(*w, w->window_answers());
    return work.streaming_ids.empty() && work.running_workers.isEmpty() && !work.general_search_running;
  }));
  EXPECT_FALSE(w->window_answers().answers._general_search_running);
}

}  // namespace
}  // namespace vm
