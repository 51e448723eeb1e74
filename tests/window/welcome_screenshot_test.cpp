// Pictures of the empty chat area in the three themes: the morning report with three
// to-do cards and the weekly figures, the greeting with three chips, the role-play
// opponents and the new-customer page. Runs only when VM_SCREENSHOT_DIR names a folder,
// under a real display; otherwise it is skipped.
#include <QButtonGroup>
#include <QPushButton>
#include <gtest/gtest.h>
#include <unistd.h>

#include "chat/message_actions_fixture.h"
#include "core/clock.h"
#include "core/config_store.h"
#include "core/themes.h"
#include "records/records_fixture.h"
#include "support/screenshots.h"
#include "window/left_column.h"
#include "window/main_window.h"

namespace vm {
namespace {

// Photographs four states of the empty chat area in each of three themes, twelve pictures in all.
// SetUp stores the settings and three intel rows that the pages draw on, while hooks supply fixed
// to-do rows and weekly figures. Each pass builds a new window and walks it through greeting,
// morning report, opponents and new-customer page in that order, since each step starts from the
// tab and mode the one before left.
class WelcomeScreenshots : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    dir = test::screenshot_dir();
    if (dir.isEmpty()) GTEST_SKIP() << "set VM_SCREENSHOT_DIR and run under a display";
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    RecordsDbTest::SetUp();
    CONFIG.set("view_mode", "custom");
    CONFIG.set("current_exhibition", "越南机床展");
    CONFIG.set("current_industry", "机床");
    // The rows carry today's Beijing date and the same exhibition and industry as the settings
    // above; change one side and the other has to follow.
    const QString today = get_beijing_time().toString(QStringLiteral("yyyy-MM-dd"));
    auto c = conn();
    const char* items[][2] = {{"【买家】河内汽配厂新建三条产线，采购五轴加工中心", "买家"},
                              {"【政策】越南下调机床进口关税至 5%", "政策"},
                              {"【同行】德国展商在胡志明市设立展厅", "同行"}};
    for (const auto& it : items)
      c->execute(QStringLiteral("INSERT INTO daily_intel (content, tags, intel_date, target_exhibition, industry) "
                                "VALUES (?, ?, ?, '越南机床展', '机床')"),
                 {QString::fromUtf8(it[0]), QString::fromUtf8(it[1]), today});
    c->commit();
  }
  QString dir;
};

TEST_F(WelcomeScreenshots, TheFourPagesInTheThreeThemes) {
  for (const QString theme : {"classic_blue", "dark", "forest_green"}) {
    CONFIG.set("theme", theme.toStdString());
    pick_theme(theme);
    WindowHooks h;
    h.dashboard.todo = [](DbConnection&, const QString&, const QString&, int) {
      // Three shapes of input: a title line followed by a marked summary, a plain sentence, and a
      // row whose name, grade and date are all empty strings.
      return QList<DashboardRow>{
          {11, QStringLiteral("阮文雄"), QStringLiteral("河内精工"), QStringLiteral("跟进中"), QStringLiteral("A"),
           QStringLiteral("2026-05-12"), QStringLiteral("标题\n[摘要] 河内汽配厂新建三条产线，正采购五轴加工中心\n")},
          {12, QStringLiteral("陈总"), QStringLiteral("海防机械"), QStringLiteral("已报价"), QStringLiteral("B"),
           QStringLiteral("2026-05-15"), QStringLiteral("越南下调机床进口关税，客户采购成本下降")},
          {13, QString(), QStringLiteral("胡志明五金"), QStringLiteral("待破冰"), QString(), QString(),
           QStringLiteral("德国展商在胡志明市设立展厅，抢占中端市场")}};
    };
    h.dashboard.weekly = [](DbConnection&) {
      return ojson{{"active", 40}, {"covered", 12}, {"action_rate", 0.25}, {"ad_rate", 0.1}, {"cost_per_intel", 0.35}};
    };
    MainWindow w(MainWindowServices{}, h);
    w.resize(1400, 900);
    w.move(0, 0);
    w.show();
    // The greeting can be drawn after show() returns, so the window's stored page text is polled
    // for a chip before the first picture.
    ASSERT_TRUE(test::wait_for([&] { return w.window_state()._last_body_html.contains(QStringLiteral("chip_search")); }));
    // Worked out once, in screen coordinates and without the window frame; all four pictures of
    // the pass use it, so the window must not move or change size after this.
    const QRect area(w.mapToGlobal(QPoint(0, 0)), w.size());
    const QString prefix = dir + "/" + theme + "_welcome_";
    ASSERT_TRUE(w.window_state()._last_body_html.contains(QStringLiteral("chip_search")));
    ASSERT_TRUE(test::save_screen_area(area, prefix + "greeting.png", 2500));
    for (const auto& [key, btn] : w.left_column().filter_tabs())
      if (key == QLatin1String("todo")) btn->click();
    // The weekly figures' label appears only with the report, so waiting for it keeps the greeting
    // out of this picture.
    ASSERT_TRUE(test::wait_for([&] { return w.window_state()._last_body_html.contains(QStringLiteral("本周覆盖")); }));
    ASSERT_TRUE(test::save_screen_area(area, prefix + "morning_report.png", 2500));
    // Back to the first tab before the practice lobby, so that the to-do tab does not decide what
    // is drawn.
    for (const auto& [key, btn] : w.left_column().filter_tabs())
      if (key == QLatin1String("all")) btn->click();
    // Setting the flag is not enough for a new page; the _show_welcome call after it draws the
    // lobby.
    w.window_state()._is_roleplay_mode = true;
    w._show_welcome();
    ASSERT_TRUE(test::save_screen_area(area, prefix + "opponents.png", 2500));
    w.window_state()._is_roleplay_mode = false;
    w.left_column().btn_new_customer->click();
    ASSERT_TRUE(test::save_screen_area(area, prefix + "new_customer.png", 2500));
  }
  // The loop ends on forest_green; this puts the process back on classic_blue for the tests that
  // follow.
  pick_theme("classic_blue");
}

}  // namespace
}  // namespace vm
