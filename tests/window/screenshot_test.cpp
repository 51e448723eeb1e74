// Pictures of the main window for a person to compare with the layout: customer mode
// with the right column, intel mode, the folded left column, the stop button and a
// notice, in each theme. Runs only when VM_SCREENSHOT_DIR names a folder, under a real
// display (xvfb-run with QT_QPA_PLATFORM=xcb); otherwise it is skipped.
#include <QDir>
#include <QGuiApplication>
#include <QPushButton>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/config_store.h"
#include "core/themes.h"
#include "support/modal_helpers.h"
#include "support/screenshots.h"
#include "support/work_folder.h"
#include "widgets/auto_fit_label.h"
#include "window/main_window.h"
#include "window/right_column.h"

namespace vm {
namespace {

class WindowScreenshots : public test::WorkFolderTest {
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

TEST_F(WindowScreenshots, ModesColumnsAndNoticeInEveryTheme) {
  for (const QString theme : {"classic_blue", "dark", "forest_green"}) {
    CONFIG.set("theme", theme.toStdString());
    CONFIG.set("view_mode", "project");
    CONFIG.set("my_markets", ojson::array({"2026年越南国际工业博览会"}));
    pick_theme(theme);
    MainWindow w;
    w.resize(1400, 900);
    w.move(0, 0);
    w.show();
    w.top_row().btn_toggle_right->click();
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(w.right_column().profile_labels.value("phone"), &enter);
    shoot(&w, theme + "_1_customer");
    w.left_column().btn_mode_intel->click();
    shoot(&w, theme + "_2_intel");
    w.left_column().btn_mode_customer->click();
    w.top_row().btn_fold->click();
    shoot(&w, theme + "_3_folded");
    w.top_row().btn_fold->click();
    w.centre_column().btn_stop->show();
    w.show_toast(QStringLiteral("✅ 解析入库成功！已精准分发给 3 个客户"));
    shoot(&w, theme + "_4_stop_and_toast");
  }
  pick_theme("classic_blue");
}

}  // namespace
}  // namespace vm
