// Pictures of the translation result over a long chat that has been scrolled up, with
// the chat's back-to-bottom button showing beside it, in each theme. Runs only when
// VM_SCREENSHOT_DIR names a folder, under a real display; otherwise it is skipped.
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <unistd.h>

#include "cards/prompt_context.h"
#include "chat/chat_view.h"
#include "chat/translation.h"
#include "core/config_store.h"
#include "core/themes.h"
#include "records/records_fixture.h"
#include "support/modal_helpers.h"
#include "support/screenshots.h"
#include "window/main_window.h"

namespace vm {
namespace {

// Saves one picture per theme of the translation dialog standing over a customer's chat. SetUp
// skips without a target folder, before the test database is set up. Otherwise the test stores a
// customer with twelve messages, loads that chat, scrolls it to the top and opens the dialog. A
// modal script prepared beforehand takes the picture and dismisses the dialog, so the call that
// opened it can return.
class TranslationScreenshots : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    dir = test::screenshot_dir();
    if (dir.isEmpty()) GTEST_SKIP() << "set VM_SCREENSHOT_DIR and run under a display";
    // Chromium refuses to run sandboxed as root, so the variable has to be set before the first
    // web page starts the engine.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    RecordsDbTest::SetUp();
    _reset_prompt_jobs_stop();
  }
  void TearDown() override {
    // The last pass leaves forest_green active in the process; later tests start from classic_blue
    // again.
    pick_theme(QStringLiteral("classic_blue"));
    RecordsDbTest::TearDown();
  }
  QString dir;
};

TEST_F(TranslationScreenshots, TheResultOverAScrolledChatInEveryTheme) {
  for (const QString theme : {"classic_blue", "dark", "forest_green"}) {
    CONFIG.set("theme", theme.toStdString());
    pick_theme(theme);
    const qint64 cid = add_customer({{"name", "王总"}, {"company", "青岛某机械"}});
    {
      auto c = conn();
      for (int i = 0; i < 12; ++i) {
        // Even i is the user and odd i the assistant; the minutes run from 09:10 to 09:21, two
        // digits throughout, so the times also sort as text.
        c->execute(QStringLiteral("INSERT INTO messages (customer_id, role, content, created_at) VALUES (?, ?, ?, ?)"),
                   {cid, i % 2 ? QStringLiteral("assistant") : QStringLiteral("user"),
                    QStringLiteral("第 %1 轮：转角位还在吗？价格能不能再谈？我们下周和老板商量一下再定。").arg(i + 1),
                    QStringLiteral("2026-03-01 09:%1").arg(10 + i)});
      }
      c->commit();
    }
    WindowHooks hooks;
    hooks._show_welcome = [] {};
    MainWindow w({}, hooks);
    w.resize(1400, 900);
    w.move(0, 0);
    w.show();
    bool loaded = false;
    // Connected before the customer is selected, so that the load signal is not missed; a load
    // reporting false keeps the wait below going.
    QObject::connect(w.centre_column().chat_area, &ChatView::page_loaded, [&](bool ok) { loaded = ok; });
    w.select_customer_by_id(cid);
    ASSERT_TRUE(test::wait_until([&] { return loaded; }, 20000));
    w.centre_column().chat_area->run_js(QStringLiteral("window.scrollTo(0, 0);"));  // the back-to-bottom button shows

    test::ModalScript script;
    script.then([&](QWidget* box) {
      if (!qobject_cast<TranslationResultDialog*>(box)) return false;
      EXPECT_TRUE(test::save_screen_area(w.frameGeometry(), dir + "/" + theme + "_translation_over_chat.png", 800));
      qobject_cast<QDialog*>(box)->reject();
      return true;
    });
    w._show_translation_result(QStringLiteral("英语 (English)"),
                               QStringLiteral("Hi Mr. Wang, the corner booth is still yours until Friday."));
    EXPECT_TRUE(script.done());
  }
}

}  // namespace
}  // namespace vm
