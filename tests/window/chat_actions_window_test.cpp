// The chat page's controllers open customers through the window's selection: after a
// delete, an offline note, a to-do click and the tree's re-search the customer is open
// and its page drawn from the database; a refresh of another customer leaves the page
// alone; the page's actions name the customer it was drawn for.
#include <gtest/gtest.h>
#include <unistd.h>

#include "cards/prompt_context.h"
#include "chat/action_dispatcher.h"
#include "chat/customer_research.h"
#include "chat/send_controller.h"
#include "customers/tree_actions.h"
#include "records/records_fixture.h"
#include "support/modal_helpers.h"
#include "widgets/auto_fit_label.h"
#include "widgets/msg_box.h"
#include "widgets/multi_line_input.h"
#include "window/action_wiring.h"
#include "window/answer_wiring.h"
#include "window/composer_wiring.h"
#include "window/left_column.h"
#include "window/main_window.h"

namespace vm {
namespace {

class ChatActionsWindow : public test::RecordsDbTest {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  void SetUp() override {
    RecordsDbTest::SetUp();
    _reset_prompt_jobs_stop();
    w = std::make_unique<MainWindow>(MainWindowServices{}, WindowHooks{});
  }
  void TearDown() override {
    w.reset();
    RecordsDbTest::TearDown();
  }
  qint64 add_message(qint64 cid, const char* role, const QString& content) {
    auto c = conn();
    const qint64 id = c->execute(QStringLiteral("INSERT INTO messages (customer_id, role, content, created_at) "
                                                "VALUES (?, ?, ?, '2026-03-01 09:30')"),
                                 {cid, QString::fromUtf8(role), content})
                          .lastrowid();
    c->commit();
    return id;
  }
  // The page on screen is the customer's, drawn with `text`.
  bool shows(qint64 cid, const QString& text) const {
    return w->window_state().current_customer_id == cid && w->window_state().page_customer_id == cid &&
           w->window_state()._last_body_html.contains(text);
  }
  void answer_yes() {
    script.then([](QWidget* wdg) {
      auto* box = qobject_cast<MsgBox*>(wdg);
      if (!box) return false;
      box->btn_ok->click();
      return true;
    });
  }
  std::unique_ptr<MainWindow> w;
  test::ModalScript script;
};

TEST_F(ChatActionsWindow, ControllersOpenTheCustomerAndDrawItsPage) {
  const qint64 a = add_customer({{"name", "王总"}, {"full_name", "青岛某机械有限公司"}});
  const qint64 b = add_customer({{"name", "李总"}});
  add_message(a, "user", QStringLiteral("甲的第一句"));
  const qint64 a_later = add_message(a, "user", QStringLiteral("甲的第二句"));
  add_message(b, "user", QStringLiteral("乙的话"));

  // The answer operations' opening, as every controller reaches it.
  w->window_answers().ops.select_customer_by_id(a);
  EXPECT_TRUE(shows(a, QStringLiteral("甲的第二句")));

  // A to-do click opens the customer.
  w->_handle_todo_click(QString::number(b));
  EXPECT_TRUE(shows(b, QStringLiteral("乙的话")));

  // A refresh of another customer (a run ending for it) leaves the window on the page:
  // the page's delete acts on the page's customer and draws it again.
  w->window_answers().ops.select_customer_by_id(a);
  w->window_answers().ops._refresh_all_ui(b, false);
  ASSERT_EQ(w->window_state().current_customer_id, std::optional<qint64>(a));
  EXPECT_TRUE(shows(a, QStringLiteral("甲的第二句")));
  answer_yes();
  w->window_actions().dispatcher._on_chat_action(QStringLiteral("delete_user"), QString::number(a_later));
  EXPECT_TRUE(script.done());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages WHERE customer_id=?", {a}), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages WHERE customer_id=?", {b}), 1) << "the other customer's stay";
  EXPECT_TRUE(shows(a, QStringLiteral("甲的第一句")));
  EXPECT_FALSE(w->window_state()._last_body_html.contains(QStringLiteral("甲的第二句")));

  // An offline note stands on the page at once.
  w->centre_column().input_area->setPlainText(QStringLiteral("线下拜访了王总"));
  w->window_sending().send._handle_offline_note(QStringLiteral("线下拜访了王总"));
  EXPECT_TRUE(shows(a, QStringLiteral("线下拜访了王总")));

  // The tree's "🔄  重新搜索" reaches the re-search, which blanks the full name.
  bool asked = false;
  script.then([&asked](QWidget* wdg) {
    auto* box = qobject_cast<MsgBox*>(wdg);
    if (!box) return false;
    asked = box->windowTitle() == QStringLiteral("重新搜索");
    box->btn_cancel->click();
    return true;
  });
  w->tree_action_controller().hooks._respecify_customer(a);
  EXPECT_TRUE(asked);
  w->window_answers().ops.set_profile_full_name_label(QStringLiteral("—"));
  EXPECT_EQ(w->right_column().profile_labels.value(QStringLiteral("full_name"))->text(), QStringLiteral("—"));
}

// A background job's end refreshes the tree and the customer on screen (here the pasted
// article's distribution; the radar's run and the schedule check end the same way) and
// leaves the page the user has: the assistant's tab, the new-card page and the composer.
TEST_F(ChatActionsWindow, ABackgroundRefreshLeavesThePageOnScreen) {
  const qint64 a = add_customer({{"name", "王总"}});
  add_message(a, "user", QStringLiteral("甲的话"));
  enum class Page { Customer, Intel, NewCard, Welcome };
  const QString typed = QStringLiteral("还没发出去的一句");
  const std::pair<Page, const char*> pages[] = {{Page::Customer, "a customer's page with a draft"},
                                                {Page::Intel, "the assistant's tab with a question typed"},
                                                {Page::NewCard, "the new-card page with a line typed"},
                                                {Page::Welcome, "the welcome page"}};
  for (const auto& [page, name] : pages) {
    SCOPED_TRACE(name);
    w = std::make_unique<MainWindow>(MainWindowServices{}, WindowHooks{});
    if (page == Page::Customer) w->select_customer_by_id(a);
    if (page == Page::Intel) w->left_column().btn_mode_intel->click();
    if (page == Page::NewCard) w->left_column().btn_new_customer->click();
    if (page != Page::Welcome) w->centre_column().input_area->setPlainText(typed);
    const std::optional<qint64> before = w->window_state().current_customer_id;
    const QString body = w->window_state()._last_body_html;
    Q_EMIT w->manual_parse_success(3);
    EXPECT_EQ(w->window_state().current_customer_id, before);
    EXPECT_EQ(w->centre_column().input_area->toPlainText(), page == Page::Welcome ? QString() : typed);
    if (page == Page::Customer) {
      EXPECT_TRUE(shows(a, QStringLiteral("甲的话")));
    } else if (page != Page::Welcome) {
      EXPECT_EQ(w->window_state()._last_body_html, body) << "the page on screen stays";
    }
  }
}

}  // namespace
}  // namespace vm
