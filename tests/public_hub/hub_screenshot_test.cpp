// Pictures of the directory window for a person to compare with the layout, in each
// theme: the landing page with the marked list, the company page's sections and badges,
// chips at two widths, the folded province row, the breadcrumb with city groups and the
// clear-all row, the empty-directory page; and the dark theme again after a reopen.
// Runs only when VM_SCREENSHOT_DIR names a folder, under a real display.
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "core/themes.h"
#include "hub_window_fixture.h"
#include "support/screenshots.h"

namespace vm::test {
namespace {

class HubScreenshots : public HubWindowTest {
 protected:
  void SetUp() override {
    dir = screenshot_dir();
    if (dir.isEmpty()) GTEST_SKIP() << "set VM_SCREENSHOT_DIR and run under a display";
  }
  void shoot(const QString& name) {
    ASSERT_TRUE(save_screen_area(win->frameGeometry(), dir + "/hub_" + name + ".png", 500)) << name.toStdString();
  }
  void scroll_to(double share) {
    QScrollBar* bar = win->scroll->verticalScrollBar();
    bar->setValue(int(bar->maximum() * share));
  }
  QString dir;
};

TEST_F(HubScreenshots, PagesPanelAndThemes) {
  for (int i = 0; i < THEMES().size(); ++i) {
    const QString key = THEMES()[i].key;
    open(nullptr, hub::theme_map(THEMES()[i].entries));
    win->move(0, 0);
    win->resize(1300, 860);
    win->show();
    shoot(key + "_1_landing_and_list");
    win->lst->setCurrentRow(3);
    shoot(key + "_2_company_top");
    scroll_to(0.5);
    shoot(key + "_3_company_middle");
    scroll_to(1.0);
    shoot(key + "_4_company_end");
    win->lst->setCurrentRow(1);
    win->resize(950, 860);
    scroll_to(0.45);
    shoot(key + "_5_chips_narrow");
    win->resize(1300, 860);
    win->_go_home();
    settle();
    click("收起 ∧");
    shoot(key + "_6_provinces_folded");
    click("展开 ∨");
    click("黑龙江省");
    shoot(key + "_7_breadcrumb_cities");
    click("清空全部条件");
    hub_db::set_db_path(path + ".missing");
    win->refresh(true);
    settle();
    shoot(key + "_8_empty_directory");
    hub_db::set_db_path(path);
    if (key == QLatin1String("dark")) {
      win->hide();
      win->apply_theme(hub::theme_map(THEMES()[0].entries));
      win->apply_theme(hub::theme_map(THEMES()[1].entries));
      win->refresh();
      settle();
      win->show();
      win->lst->setCurrentRow(3);
      shoot(key + "_9_after_reopen");
    }
    win.reset();
  }
}

}  // namespace
}  // namespace vm::test
