// Pictures of a customer's answers in the three themes for a person to compare with the
// layout: a chat reply written in the shipped prompt's order with its send-now line in
// view, the send question of its 📋 copy holding the WeChat text alone, and an answer
// regenerated twice into the same text, drawn with its buttons. Runs only when
// VM_SCREENSHOT_DIR names a folder, under a real display (xvfb-run with
// QT_QPA_PLATFORM=xcb); otherwise it is skipped.
#include <QTextEdit>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <unistd.h>

#include "cards/prompt_context.h"
#include "chat/action_dispatcher.h"
#include "chat/answer_store.h"
#include "chat/chat_view.h"
#include "chat/page_script.h"
#include "core/config_store.h"
#include "core/text.h"
#include "core/themes.h"
#include "records/records_fixture.h"
#include "support/fake_ai_vendors.h"
#include "support/modal_helpers.h"
#include "support/screenshots.h"
#include "widgets/send_confirm_dialog.h"
#include "window/action_wiring.h"
#include "window/main_window.h"

namespace vm {
namespace {

const QString SEND_NOW = QStringLiteral("王总，转角位周五前给您留着，您定了我就锁价。");
const QString WECHAT = QStringLiteral("王总，平面图发您了，红框那两个转角位是给您留的。");

QString reply_in_prompt_order() {
  return QStringLiteral("## 一、局面判断\n意向确认：他两次问到转角位。\n## 二、客户心思\n嘴上问价，心里怕被同行抢位【推演】。\n"
                        "## 三、打法\n给期限，不给折扣。\n## 四、发这句\n") +
         SEND_NOW +
         QStringLiteral("\n> 备选：转角位还在，您看周五前能定吗？\n\n**（老舵手提醒：别先降价，先锁时间）**\n\n"
                        "## 五、话术模块\n\n### 📱 微信推送文案\n") +
         WECHAT +
         QStringLiteral("\n### 📞 电话实战脚本\n王总，图收到了吗？转角位周五前确认就能锁价。\n"
                        "### ⚓ 老舵手密令：\n给期限，不给折扣。\n### 澜帆⛵预判剧本\n[再考虑]：周五后价格上调，我先帮您占着。\n"
                        "### 📸 视觉战术指令\n发平面图截图，红框圈出转角位。\n");
}

std::string piece(const std::string& text) {
  return ojson{{"choices", ojson::array({{{"delta", {{"content", text}}}}})}}.dump();
}

class AnswerScreenshots : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    dir = test::screenshot_dir();
    if (dir.isEmpty()) GTEST_SKIP() << "set VM_SCREENSHOT_DIR and run under a display";
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    RecordsDbTest::SetUp();
    _reset_prompt_jobs_stop();
    ds.start();
    CONFIG.set("deepseek_api_key", "sk-screens-0000111122223333");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
    ds.set_default("/chat/completions", test::sse_reply({piece(to_utf8(reply_in_prompt_order())), test::sse_finish(), "[DONE]"}));
  }
  void TearDown() override {
    if (dir.isEmpty()) return;
    ds.stop();
    RecordsDbTest::TearDown();
  }
  void shoot(QWidget* w, const QString& name) {
    ASSERT_TRUE(test::save_screen_area(w->frameGeometry(), dir + "/" + name + ".png", 800)) << name.toStdString();
  }
  // The customer's page drawn anew, once the view has loaded it.
  bool redrawn(MainWindow& w, qint64 cid) {
    bool loaded = false;
    const auto c = QObject::connect(w.centre_column().chat_area, &ChatView::page_loaded, [&](bool ok) { loaded = ok; });
    w.select_customer_by_id(cid);
    const bool ok = test::wait_until([&] { return loaded; }, 20000);
    QObject::disconnect(c);
    return ok;
  }
  qint64 newest_answer(qint64 cid) {
    return scalar("SELECT COALESCE(MAX(id),0) FROM messages WHERE customer_id=? AND role='assistant'", {cid});
  }
  QString dir;
  test::FakeVendor ds;
};

TEST_F(AnswerScreenshots, SendNowLineCopyQuestionAndRegeneratedAnswerInEveryTheme) {
  for (const QString theme : {"classic_blue", "dark", "forest_green"}) {
    CONFIG.set("theme", theme.toStdString());
    pick_theme(theme);
    const qint64 cid = add_customer({{"name", "王总"}, {"company", "青岛某机械"}});
    {
      auto c = conn();
      c->execute(QStringLiteral("INSERT INTO messages (customer_id, role, content, created_at) VALUES "
                                "(?, 'user', '转角位还在吗？价格能不能再谈？', '2026-03-01 09:30')"),
                 {cid});
      c->execute(QStringLiteral("INSERT INTO messages (customer_id, role, content, created_at) VALUES "
                                "(?, 'assistant', ?, '2026-03-01 09:31')"),
                 {cid, _finish_report_text(reply_in_prompt_order())});
      c->commit();
    }
    WindowHooks hooks;
    hooks._show_welcome = [] {};
    MainWindow w({}, hooks);
    w.resize(1400, 900);
    w.move(0, 0);
    w.show();
    ASSERT_TRUE(redrawn(w, cid));
    // The page opens at its end; the reader scrolls up to the line to send now.
    w.centre_column().chat_area->run_js(QStringLiteral("(function(){var t=document.createTreeWalker(document.body,NodeFilter.SHOW_TEXT);"
                                       "var n;while((n=t.nextNode())){if(n.nodeValue.indexOf(") +
                        js_string(SEND_NOW) +
                        QStringLiteral(")>=0){n.parentElement.scrollIntoView({block:'center'});break;}}})();"));
    shoot(&w, theme + "_answers_1_send_now_line");

    // The copy question of the reply: the WeChat module alone.
    QString asked;
    test::ModalScript script;
    script.then([&](QWidget* wdg) {
      auto* d = qobject_cast<SendConfirmDialog*>(wdg);
      if (!d) return false;
      asked = d->text_edit->toPlainText();
      d->_show_edit_ui();  // the panel that shows the copied text
      EXPECT_TRUE(test::save_screen_area(d->frameGeometry(), dir + "/" + theme + "_answers_2_copy_question.png", 600));
      d->_pick("cancel");
      return true;
    });
    w.window_actions().dispatcher._on_chat_action(QStringLiteral("copy"), QString::number(newest_answer(cid)));
    ASSERT_TRUE(script.done());
    EXPECT_EQ(asked, WECHAT);

    // Regenerated twice into the same text: each comes back whole, with its buttons.
    for (int round = 0; round < 2; ++round) {
      const qint64 old_id = newest_answer(cid);
      w.window_actions().dispatcher._last_action_detail.reset();
      w.window_actions().dispatcher._on_chat_action(QStringLiteral("regenerate"), QString::number(old_id));
      ASSERT_TRUE(test::wait_until(
          [&] { return newest_answer(cid) > old_id && !w.window_state()._streaming.count(cid) &&
                       scalar("SELECT COUNT(*) FROM messages WHERE id=?", {old_id}) == 0; },
          30000))
          << "round " << round;
    }
    ASSERT_TRUE(redrawn(w, cid));
    // The action row shows under the pointer; the picture shows it as hovered.
    w.centre_column().chat_area->run_js(QStringLiteral("document.querySelectorAll('.row.ai .msg-actions')"
                                       ".forEach(function(e){e.style.opacity=1;});"));
    shoot(&w, theme + "_answers_3_regenerated_identical");
    w.close();
  }
}

}  // namespace
}  // namespace vm
