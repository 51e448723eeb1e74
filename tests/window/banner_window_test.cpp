// The follow-up banner in the window: opening a customer draws it above the chat, the
// page actions on intel links reach it, the send paths credit only the item drawn for
// their customer, the timing popup's write button leads to the banner's write action, and
// the banner follows the conversation as lines are stored and answers end.
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>
#include <unistd.h>

#include "cards/prompt_context.h"
#include "core/clock.h"
#include "customers/profile_panel.h"
#include "chat/answer_stream.h"
#include "banner/next_bar.h"
#include "records/records_fixture.h"
#include "support/fake_ai_vendors.h"
#include "support/modal_helpers.h"
#include "window/action_wiring.h"
#include "window/answer_wiring.h"
#include "window/composer_wiring.h"
#include "widgets/multi_line_input.h"
#include "widgets/send_confirm_dialog.h"
#include "window/centre_column.h"
#include "window/main_window.h"

namespace vm {
namespace {

class BannerWindow : public test::RecordsDbTest {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  void SetUp() override {
    RecordsDbTest::SetUp();
    _reset_prompt_jobs_stop();
    WindowHooks h;
    h._show_welcome = [] {};
    w = std::make_unique<MainWindow>(MainWindowServices{}, h);
  }
  void TearDown() override {
    w.reset();
    RecordsDbTest::TearDown();
  }
  qint64 linked_item(qint64 cid) {
    const QString today = get_beijing_time().toString(QStringLiteral("yyyy-MM-dd"));
    auto c = conn();
    const qint64 item = c->execute(QStringLiteral("INSERT INTO daily_intel (content, tags, intel_date) VALUES (?,?,?)"),
                                   {QStringLiteral("同行扩产新线"), QStringLiteral("通用|扩产|同行"), today})
                            .lastrowid();
    c->execute(QStringLiteral("INSERT INTO customer_intel (customer_id, intel_id, intel_date, status, fit_score) "
                              "VALUES (?,?,?,'unread',80)"),
               {cid, item, today});
    c->commit();
    return item;
  }
  QString link_status(qint64 cid, qint64 item) {
    return text(QStringLiteral("SELECT status FROM customer_intel WHERE customer_id=? AND intel_id=?"), {cid, item});
  }
  std::unique_ptr<MainWindow> w;
};

TEST_F(BannerWindow, OpeningACustomerDrawsItsBannerAndThePageActionsReachIt) {
  const qint64 a = add_customer({{"name", "王总"}});
  const qint64 b = add_customer({{"name", "李总"}});
  const qint64 item_a = linked_item(a);
  const qint64 item_b = linked_item(b);
  w->select_customer_by_id(a);
  EXPECT_EQ(w->centre_column().findChild<NextBar*>(), &w->next_bar_controller());
  EXPECT_FALSE(w->next_bar_controller().isHidden());
  EXPECT_EQ(w->next_bar_controller()._current_next_intel_id, item_a);
  EXPECT_EQ(w->window_answers().ops._current_intel_id(a), item_a);
  EXPECT_EQ(w->window_answers().ops._current_intel_id(b), 0) << "drawn for another customer";

  w->window_actions().dispatcher._on_chat_action(QStringLiteral("complete_intel"), QString::number(item_a));
  EXPECT_EQ(link_status(a, item_a), QStringLiteral("sent"));

  w->select_customer_by_id(b);
  EXPECT_EQ(w->next_bar_controller()._current_next_intel_id, item_b);
  w->window_actions().dispatcher._on_chat_action(QStringLiteral("ignore_intel"), QString::number(item_b));
  EXPECT_EQ(link_status(b, item_b), QStringLiteral("ignored"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT ignored_count FROM customers WHERE id=?"), {b}), 1);
  EXPECT_FALSE(w->next_bar_controller().isHidden()) << "the silence nudge now";
  EXPECT_FALSE(w->next_bar_controller()._current_next_has_intel);
}

TEST_F(BannerWindow, TheTimingPopupsWriteButtonLeadsToTheWriteAction) {
  ASSERT_TRUE(w->profile_controller().hooks._on_next_go);
  const qint64 cid = add_customer({{"name", "王总"}});
  w->select_customer_by_id(cid);
  w->centre_column().btn_search->setChecked(false);
  w->profile_controller().hooks._on_next_go();
  EXPECT_TRUE(w->centre_column().btn_search->isChecked()) << "the write action turned the toggles on";
  EXPECT_TRUE(w->centre_column().btn_think->isChecked());
}

// The banner follows the conversation without a click: the customer's pasted line, the
// end of each answer and the confirmed send draw it again. An answer is a draft: the
// turn stays with the customer until the salesperson sends it, and an answer stopped
// before its first piece leaves it there too.
TEST_F(BannerWindow, TheBannerFollowsTheConversation) {
  test::FakeVendor ds;
  ds.start();
  CONFIG.set("deepseek_api_key", "sk-banner-key-000011112222");
  CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
  const std::string reply = ojson{{"choices", ojson::array({{{"delta", {{"content", "王总，展位周五前给您留着。"}}}}})}}.dump();
  // The answers of the two turns; the window's other requests get a plain answer.
  test::ScriptedReply silent;
  silent.hang = true;
  ds.push_for("deepseek-reasoner", "还在吗？", silent);
  ds.push_for("deepseek-reasoner", "在吗", test::sse_reply({reply, test::sse_finish(), "[DONE]"}));
  ds.set_default("/chat/completions", test::chat_reply("NO"));
  const qint64 cid = add_customer({{"name", "王总"}, {"created_at", "2026-05-01 09:00"}});
  w->select_customer_by_id(cid);
  const auto title = [&] { return w->next_bar_controller().next_title->text(); };
  EXPECT_EQ(title(), QStringLiteral("刚建档，还没发过消息"));
  int answers = 0;
  QObject::connect(&w->window_answers().stream, &AnswerStream::completion_done, [&] { ++answers; });
  const auto send = [&](const QString& line) {
    w->centre_column().input_area->setPlainText(line);
    w->window_sending().send.on_send_clicked();
  };

  send(QStringLiteral("在吗"));
  EXPECT_EQ(title(), QStringLiteral("客户刚回消息，该你处理了")) << "the stored line redraws the banner";
  ASSERT_TRUE(test::wait_until([&] { return answers == 1; }, 30000));
  EXPECT_EQ(title(), QStringLiteral("客户刚回消息，该你处理了")) << "nothing was sent yet";
  test::ModalScript sent;  // 复制, then 已发送
  sent.then([](QWidget* m) {
    auto* d = qobject_cast<SendConfirmDialog*>(m);
    if (!d) return false;
    d->_pick(QStringLiteral("sent"));
    return true;
  });
  const qint64 answer = scalar(QStringLiteral("SELECT MAX(id) FROM messages WHERE customer_id=?"), {cid});
  w->window_actions().dispatcher._on_chat_action(QStringLiteral("copy"), QString::number(answer));
  ASSERT_TRUE(sent.done());
  EXPECT_TRUE(title().startsWith(QStringLiteral("已发消息，等回复"))) << title().toStdString();

  send(QStringLiteral("还在吗？"));
  EXPECT_EQ(title(), QStringLiteral("客户刚回消息，该你处理了"));
  ASSERT_TRUE(test::wait_until([&] { return ds.count_for("deepseek-reasoner", "还在吗？") == 1; }, 30000));
  w->window_sending().busy.on_stop_clicked();
  ASSERT_TRUE(test::wait_until([&] { return answers == 2; }, 30000));
  EXPECT_EQ(text(QStringLiteral("SELECT content FROM messages WHERE customer_id=? ORDER BY id DESC LIMIT 1"), {cid}),
            QStringLiteral("（已停止）"));
  EXPECT_EQ(title(), QStringLiteral("客户刚回消息，该你处理了"));
  ds.release();
  ds.stop();
}

}  // namespace
}  // namespace vm
