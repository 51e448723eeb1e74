// The intel source hub and the paste-in windows in the main window: one hub at a time
// (kept while hidden by a dig, built anew after a close), one article window for the
// window's life, the hand-offs reaching the window's operations, and the close taking
// the dialogs along so that none calls into a window that has gone.
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <gtest/gtest.h>
#include <unistd.h>

#include "chat/chat_view.h"
#include "chat/message_actions_fixture.h"
#include "core/config_store.h"
#include "core/text.h"
#include "intel_assistant/intel_hub_dialog.h"
#include "imports/paste_window.h"
#include "support/fake_ai_vendors.h"
#include "support/modal_helpers.h"
#include "window/answer_wiring.h"
#include "window/intel_wiring.h"
#include "window/main_window.h"

namespace vm {
namespace {

class SourcesWindow : public test::RecordsDbTest {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  void SetUp() override {
    RecordsDbTest::SetUp();
    ds.start();
    CONFIG.set("deepseek_api_key", "sk-sources-window-00001111");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
    CONFIG.set("zhipu_api_base", ds.base_url().toStdString());
    CONFIG.set("current_exhibition", "越南机床展");
    ds.set_default_for("", "请推荐 6 个该行业最值得关注的微信公众号", test::chat_reply("[]"));
    ds.set_default("/chat/completions",
                   test::sse_reply({ojson{{"choices", ojson::array({{{"delta", {{"content", "您好！"}}}}})}}.dump(), test::sse_finish(),
                                    "[DONE]"}));
    WindowHooks h;
    h._show_welcome = [] {};
    h._parse_tungee_data = [this](const QString& t) { tungee << t; };
    h._is_parsing_tungee = [this] { return busy; };
    w = std::make_unique<MainWindow>(MainWindowServices{}, h);
  }
  void TearDown() override {
    w.reset();
    RecordsDbTest::TearDown();
    ds.stop();
  }
  test::FakeVendor ds;
  std::unique_ptr<MainWindow> w;
  QStringList tungee;
  bool busy = false;
};

TEST_F(SourcesWindow, OneHubAtATimeKeptWhileHiddenByADigAndBuiltAnewAfterAClose) {
  w->_show_recommended_sources();
  auto* hub = qobject_cast<IntelHubDialog*>(w->intel_hub_dialog());
  ASSERT_TRUE(hub);
  EXPECT_TRUE(hub->isVisible());
  EXPECT_EQ(hub->parent(), nullptr);
  w->_show_recommended_sources();
  EXPECT_EQ(w->intel_hub_dialog(), hub);

  hub->dig_input->setText(QStringLiteral("  你好 "));  // small talk: answered without a web search
  hub->btn_dig->click();
  EXPECT_FALSE(hub->isVisible());
  EXPECT_EQ(w->window_intel().mode._general_query, QStringLiteral("你好"));
  ASSERT_TRUE(test::wait_until([&] { return !w->window_answers().answers._general_search_running; }, 60000));
  w->_show_recommended_sources();
  EXPECT_EQ(w->intel_hub_dialog(), hub);
  EXPECT_TRUE(hub->isVisible());

  QPointer<IntelHubDialog> old = hub;
  hub->close();
  EXPECT_TRUE(!w->intel_hub_dialog());
  ASSERT_TRUE(test::wait_until([&] { return old.isNull(); }));
  w->_show_recommended_sources();
  ASSERT_TRUE(w->intel_hub_dialog());
  EXPECT_TRUE(w->intel_hub_dialog()->isVisible());
}

// A dig opens intel mode and its answer streams into the page the dig drew, whole: also
// the second dig, whose answer begins as the first one did.
TEST_F(SourcesWindow, EveryDigStreamsItsAnswerWhole) {
  const auto piece = [](const char* text) {
    return "data: " + ojson{{"choices", ojson::array({{{"delta", {{"content", text}}}}})}}.dump() + "\n\n";
  };
  const auto stream_of = [&](std::chrono::milliseconds last) {
    test::ScriptedReply r;
    r.streamed = true;
    r.content_type = "text/event-stream";
    r.pieces = {{std::chrono::milliseconds(0), piece("确认：越南买家线索三条。")},
                {std::chrono::milliseconds(1500), piece("其一为胡志明市的汽配厂。")},
                {last, "data: " + test::sse_finish() + "\n\ndata: [DONE]\n\n"}};
    return r;
  };
  ds.push("/chat/completions", stream_of(std::chrono::milliseconds(0)));
  ds.set_default("/chat/completions", stream_of(std::chrono::milliseconds(600000)));
  const auto live_text = [&] {
    QVariant out;
    bool done = false;
    w->centre_column().chat_area->page()->runJavaScript(
        QStringLiteral("(function(){var b=document.getElementById('streaming-bubble--1');return b?b.textContent:'';})()"),
        [&](const QVariant& v) {
          out = v;
          done = true;
        });
    test::wait_until([&] { return done; }, 10000);
    return out.toString();
  };
  const auto dig = [&](const QString& text) {
    w->_show_recommended_sources();
    auto* hub = qobject_cast<IntelHubDialog*>(w->intel_hub_dialog());
    ASSERT_TRUE(hub);
    hub->dig_input->setText(text);
    hub->btn_dig->click();
  };
  dig(QStringLiteral("你好"));
  ASSERT_TRUE(test::wait_until([&] { return !w->window_answers().answers._general_search_running; }, 60000));
  dig(QStringLiteral("你好呀"));
  QString text;
  // Read from the page in place: one still on its way shows only what was written into it.
  ASSERT_TRUE(test::wait_until(
      [&] {
        if (w->centre_column().chat_area->page_coming()) return false;
        text = live_text();
        return text.contains(QStringLiteral("其一为"));
      },
      60000))
      << text.toStdString();
  EXPECT_TRUE(text.startsWith(QStringLiteral("确认：越南买家线索三条。"))) << text.toStdString();
}

TEST_F(SourcesWindow, ThePasteWindowsHandTheirTextToTheWindowsOperations) {
  w->_open_manual_intel_dialog();
  auto* article = qobject_cast<ManualIntelDialog*>(w->manual_intel_dialog());
  ASSERT_TRUE(article);
  const QString text = QStringLiteral("竞对动态：") + QString(60, QChar(0x6587));
  test::ScriptedReply hang = test::chat_reply("");
  hang.hang = true;
  ds.push_for("", to_utf8(QString(60, QChar(0x6587))), hang);
  article->text_edit->setPlainText(text);
  article->_on_ok();  // the window's parser takes it and runs
  EXPECT_TRUE(w->_is_parsing_manual());
  ASSERT_TRUE(test::wait_until([&] { return ds.count_for("", to_utf8(QString(60, QChar(0x6587)))) == 1; }, 20000));
  article->show();
  article->text_edit->setPlainText(text);
  article->_on_ok();  // its busy flag holds the second one back
  EXPECT_TRUE(article->isVisible());
  EXPECT_EQ(article->text_edit->toPlainText(), text);
  ds.release();
  ASSERT_TRUE(test::wait_until([&] { return !w->_is_parsing_manual(); }, 60000));
  w->_open_manual_intel_dialog();
  EXPECT_EQ(w->manual_intel_dialog(), article);
  EXPECT_TRUE(article->isVisible());

  TungeeDialog page(w->dialog_ops());
  busy = true;
  page.text_edit->setPlainText(QStringLiteral("上海某某机床有限公司 统一社会信用代码 91310000"));
  page._on_ok();
  EXPECT_TRUE(tungee.isEmpty());
  busy = false;
  page.text_edit->setPlainText(QStringLiteral("上海某某机床有限公司 统一社会信用代码 91310000"));
  page._on_ok();
  EXPECT_EQ(tungee, QStringList{QStringLiteral("上海某某机床有限公司 统一社会信用代码 91310000")});
}

TEST_F(SourcesWindow, TheWindowsCloseTakesItsDialogsAndLeavesNoneCallingIntoIt) {
  w->show();
  w->_show_recommended_sources();
  w->_open_manual_intel_dialog();
  QPointer<QWidget> hub = w->intel_hub_dialog(), article = w->manual_intel_dialog();
  QPointer<IntelDialogOps> ops = w->dialog_ops();
  TungeeDialog page(w->dialog_ops());  // a dialog the window does not know
  w->close();
  ASSERT_TRUE(test::wait_until([&] { return hub.isNull() && article.isNull(); }));
  w.reset();
  EXPECT_TRUE(ops.isNull());
  page.show();
  page.text_edit->setPlainText(QStringLiteral("窗口关闭后仍然打开的公司页面文本，足够长了"));
  page._on_ok();
  EXPECT_FALSE(page.isVisible());
  EXPECT_TRUE(tungee.isEmpty());
}

}  // namespace
}  // namespace vm
