// Practice mode in the window: the button on the intel side, the lobby, a card
// picked through the page's action, a line sent from the composer, the slots invoked by
// name, the way back to the customer side and the tree's entry for a real customer.
#include <QButtonGroup>
#include <QDialog>
#include <QPushButton>
#include <gtest/gtest.h>
#include <unistd.h>

#include "ammo/ammo_snapshot.h"
#include "chat/message_actions_fixture.h"
#include "core/config_store.h"
#include "roleplay/roleplay_controller.h"
#include "support/fake_ai_vendors.h"
#include "support/modal_helpers.h"
#include "widgets/multi_line_input.h"
#include "window/action_wiring.h"
#include "window/composer_wiring.h"
#include "window/main_window.h"

namespace vm {
namespace {

using test::wait_for;

// Drives practice mode through a real MainWindow, with a fake vendor on localhost answering in
// place of the models. The fixture points both vendor addresses at the fake and then builds the
// window; each test clicks the window's buttons or calls its dispatcher and reads back window
// state, the lobby page's HTML, the bubble history and the sessions table. Replies arrive through
// the event loop, so checks that depend on one wait for it, while mode, button text and lobby are
// checked straight after the click.
class RoleplayWindow : public test::RecordsDbTest {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  void SetUp() override {
    RecordsDbTest::SetUp();
    _reset_prompt_jobs_stop();
    // The fake has to be running before its address goes into the settings, and the settings have
    // to be in place before the window is built.
    ds.start();
    CONFIG.set("deepseek_api_key", "sk-roleplay-window-00001111");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
    CONFIG.set("zhipu_api_base", ds.base_url().toStdString());
    // Three kinds of request are told apart by a phrase in their prompt: the customer's opening
    // line, the customer's next reply and the coach's verdict.
    ds.set_default_for("", "说第一句", test::chat_reply("你们有CE认证吗？"));
    ds.set_default_for("", "接话：只输出你要回的", test::chat_reply("说重点。"));
    ds.set_default_for("", "你是旁观教练", test::chat_reply("[裁判：太客套 | 分:20]"));
    w = std::make_unique<MainWindow>();
  }
  void TearDown() override {
    // The window goes first, while the database and the fake vendor it works with still exist.
    w.reset();
    forget_ammo_library();
    RecordsDbTest::TearDown();
    ds.stop();
  }
  // Counts history entries that contain the text, not occurrences: an entry holding it twice still
  // counts once.
  int bubbles(const QString& part) const { return int(w->roleplay_controller()._roleplay_html_history.filter(part).size()); }
  test::FakeVendor ds;
  std::unique_ptr<MainWindow> w;
};

TEST_F(RoleplayWindow, AMatchFromTheLobbyToTheCustomerSide) {
  w->left_column().btn_mode_intel->click();
  ASSERT_FALSE(w->centre_column().btn_roleplay->isHidden());
  w->centre_column().btn_roleplay->click();
  EXPECT_TRUE(w->window_state()._is_roleplay_mode);
  EXPECT_FALSE(w->window_state().left_visible);
  EXPECT_EQ(w->centre_column().btn_roleplay->text(), QStringLiteral("✖ 取消对抗"));
  EXPECT_TRUE(w->window_state()._last_body_html.contains(QStringLiteral("__VM__pick_opponent__price")));
  EXPECT_TRUE(w->window_state()._last_body_html.contains(QStringLiteral("__VM__show_replay__")));

  // Takes the place of a click on a lobby card: a link such as __VM__pick_opponent__price carries
  // the action name and then the card's key.
  w->window_actions().dispatcher._on_chat_action(QStringLiteral("pick_opponent"), QStringLiteral("pro"));
  EXPECT_EQ(w->centre_column().btn_roleplay->text(), QStringLiteral("🛑 结束对抗"));
  // Exactly one bubble, so an opening line added twice fails as well.
  ASSERT_TRUE(wait_for([&] { return bubbles(QStringLiteral("你们有CE认证吗？")) == 1; }));

  w->centre_column().input_area->setPlainText(QStringLiteral("我们有CE认证"));
  w->window_sending().send.on_send_clicked();
  EXPECT_TRUE(w->centre_column().input_area->toPlainText().isEmpty());
  ASSERT_TRUE(wait_for([&] { return bubbles(QStringLiteral("说重点。")) == 1; }));
  // The verdict [裁判：太客套 | 分:20] shows as a coach line with its text. It is checked without a wait
  // of its own, so it must be in the history by the time the customer's reply is.
  EXPECT_EQ(bubbles(QStringLiteral("⚖️ 教练：太客套")), 1);

  // Reached by name from another thread, with three strings.
  ASSERT_TRUE(QMetaObject::invokeMethod(w.get(), "_update_roleplay_chat_ui", Qt::QueuedConnection,
                                        Q_ARG(QString, QStringLiteral("还有呢")), Q_ARG(QString, QString()),
                                        Q_ARG(QString, QStringLiteral("采购 ⚡抢话"))));
  // The queued call runs only when the event loop turns, hence the wait. The closing div just
  // before the words shows that the speaker tag stands ahead of the line in the same bubble.
  ASSERT_TRUE(wait_for([&] { return bubbles(QStringLiteral("👤 采购 ⚡抢话</div>还有呢")) == 1; }));

  // Back on the customer side the match ends; its review shows, and the wait ends.
  ds.set_default_for("", "【对抗记录】", test::chat_reply("开场太软\n### 总体评价\n太客套"));
  // Set up before the click, because the review opens as a modal dialog that would otherwise hold
  // the test. Dialogs with another name are left alone.
  test::ModalScript script;
  script.then([](QWidget* d) {
    if (d->objectName() != QStringLiteral("replay_detail")) return false;
    qobject_cast<QDialog*>(d)->accept();
    return true;
  });
  w->left_column().btn_mode_customer->click();
  EXPECT_FALSE(w->window_state()._is_roleplay_mode);
  EXPECT_TRUE(w->window_state().left_visible);
  EXPECT_EQ(w->centre_column().btn_roleplay->text(), QStringLiteral("🎭 模拟对抗"));
  EXPECT_FALSE(w->roleplay_controller()._current_session_id);
  // The session id is already cleared at this point, while the review is still being written; the
  // send button comes back when that wait is over.
  ASSERT_TRUE(wait_for([&] { return w->centre_column().btn_send->isEnabled(); }, 30000));
  EXPECT_TRUE(script.done());
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM roleplay_sessions WHERE result = '已复盘'")), 1);
}

TEST_F(RoleplayWindow, TheTreeEntryPlaysAgainstARealCustomer) {
  // The angle brackets in the name check escaping: the lobby has to show &lt;总&gt;, not a tag.
  const qint64 cid = add_customer({{"name", QStringLiteral("王<总>")}, {"customer_grade", QStringLiteral("A")}});
  w->_start_customer_roleplay(cid);
  EXPECT_TRUE(w->window_state()._is_roleplay_mode);
  EXPECT_EQ(w->left_column().mode_group->checkedId(), 1);
  EXPECT_EQ(w->roleplay_controller()._roleplay_target_cid, cid);
  // The lobby's cards are that customer's.
  EXPECT_TRUE(w->window_state()._last_body_html.contains(QStringLiteral("已根据【王&lt;总&gt;】的底牌生成靶场（A 级）")));
  EXPECT_TRUE(w->window_state()._last_body_html.contains(QStringLiteral("客户等级 A")));
  w->window_actions().dispatcher._on_chat_action(QStringLiteral("pick_opponent"), QStringLiteral("cold"));
  // The session row exists as soon as the card is picked, before the customer says anything, and
  // carries the customer's id.
  EXPECT_EQ(scalar(QStringLiteral("SELECT customer_id FROM roleplay_sessions")), cid);
  // Entering again by the button drops the target.
  w->centre_column().btn_roleplay->click();
  // The first click leaves practice mode, the second opens the lobby again, now with the stock
  // text.
  w->centre_column().btn_roleplay->click();
  EXPECT_FALSE(w->roleplay_controller()._roleplay_target_cid);
  EXPECT_TRUE(w->window_state()._last_body_html.contains(QStringLiteral("系统已根据你的雷达数据，生成了最刁钻的行业客户")));
}

}  // namespace
}  // namespace vm
