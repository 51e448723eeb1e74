// Pictures of the sending widgets in the three themes for a person to compare with the
// layout: the pending strip (a saving tile, thumbnails, red remove buttons), send and
// stop idle and busy, a draft bubble with "+2" and a user bubble with the blinking
// placeholder. Runs only when VM_SCREENSHOT_DIR names a folder, under a real display
// (xvfb-run with QT_QPA_PLATFORM=xcb); otherwise it is skipped.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <unistd.h>

#include "chat/chat_view.h"
#include "chat/draft_bubble.h"
#include "chat/send_controller.h"
#include "core/config_store.h"
#include "core/themes.h"
#include "support/modal_helpers.h"
#include "support/screenshots.h"
#include "support/work_folder.h"
#include "window/composer_wiring.h"
#include "window/main_window.h"

namespace vm {
namespace {

QImage screenshot_like(QColor colour) {
  QImage img(390, 844, QImage::Format_RGB32);
  img.fill(colour);
  QPainter p(&img);
  p.setPen(Qt::white);
  for (int y = 40; y < 844; y += 90) p.drawRect(30, y, 250, 50);
  return img;
}

class SendScreenshots : public test::WorkFolderTest {
 protected:
  void SetUp() override {
    dir = test::screenshot_dir();
    if (dir.isEmpty()) GTEST_SKIP() << "set VM_SCREENSHOT_DIR and run under a display";
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  void shoot(QWidget* w, const QString& name) {
    ASSERT_TRUE(test::save_screen_area(w->frameGeometry(), dir + "/" + name + ".png", 600)) << name.toStdString();
  }
  QString dir;
};

TEST_F(SendScreenshots, PendingStripButtonsAndBubblesInEveryTheme) {
  for (const QString theme : {"classic_blue", "dark", "forest_green"}) {
    CONFIG.set("theme", theme.toStdString());
    pick_theme(theme);
    WindowHooks hooks;
    hooks._show_welcome = [] {};
    MainWindow w({}, hooks);
    w.resize(1400, 900);
    w.move(0, 0);
    w.show();
    bool loaded = false;
    QObject::connect(w.centre_column().chat_area, &ChatView::page_loaded, [&](bool ok) { loaded = ok; });
    w._show_chat_body(QString());
    ASSERT_TRUE(test::wait_until([&] { return loaded; }, 20000));

    // Pending strip: two thumbnails, then a third paste still saving.
    w.window_sending().pending.on_image_pasted(screenshot_like(QColor(70, 130, 180)));
    w.window_sending().pending.on_image_pasted(screenshot_like(QColor(180, 110, 70)));
    ASSERT_TRUE(test::wait_until([&] { return w.window_sending().pending.pending_saving().isEmpty(); }, 20000));
    w.window_sending().pending._refresh_pending_display();
    w.window_sending().pending.on_image_pasted(screenshot_like(QColor(90, 160, 90)));
    shoot(&w, theme + "_send_1_pending_and_idle");
    ASSERT_TRUE(test::wait_until([&] { return w.window_sending().pending.pending_saving().isEmpty(); }, 20000));

    // Busy: send greyed, stop shown; a user bubble with the blinking placeholder.
    w.centre_column().chat_area->run_js(user_bubble_script(QStringLiteral("请问这款设备的交期多久？\n另外报价含税吗？")));
    w.centre_column().chat_area->run_js(answer_placeholder_script());
    w.window_state()._streaming[1] = StreamRecord{};
    w.window_sending().busy._refresh_busy_state();
    shoot(&w, theme + "_send_2_busy_with_placeholder");
    w.window_state()._streaming.clear();
    w.window_sending().busy._refresh_busy_state();

    // The draft bubble of five screenshots: three tiles and "+2".
    QStringList five = w.window_state().pending_files;
    five << five.first() << five.last();
    w._append_draft_user_bubble(five, QStringLiteral("帮我建档\n这是展会上认识的客户"));
    shoot(&w, theme + "_send_3_draft_bubble");
    w.close();
  }
}

}  // namespace
}  // namespace vm
