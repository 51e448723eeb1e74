// The welcome pages in the window: the greeting at start, the morning report on the
// to-do tab with the radar's to-do list handed in, the new-customer page with its pills
// and the practice lobby. Their page actions are role play's and the import's tests.
#include <QButtonGroup>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <unistd.h>

#include "chat/message_actions_fixture.h"
#include "core/clock.h"
#include "core/config_store.h"
#include "welcome/welcome_controller.h"
#include "window/action_wiring.h"
#include "window/left_column.h"
#include "window/main_window.h"

namespace vm {
namespace {

class WelcomeWindow : public test::RecordsDbTest {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  void SetUp() override {
    RecordsDbTest::SetUp();
    CONFIG.set("view_mode", "custom");
    CONFIG.set("current_exhibition", "越南机床展");
    CONFIG.set("current_industry", "机床");
    auto c = conn();
    c->execute(QStringLiteral("INSERT INTO daily_intel (content, tags, intel_date, target_exhibition, industry) "
                              "VALUES ('【买家】河内新厂', '买家', ?, '越南机床展', '机床')"),
               {get_beijing_time().toString(QStringLiteral("yyyy-MM-dd"))});
    c->commit();
    WindowHooks h;
    h.dashboard.todo = [this](DbConnection&, const QString&, const QString&, int) {
      return todo;
    };
    w = std::make_unique<MainWindow>(MainWindowServices{}, h);
  }
  void TearDown() override {
    w.reset();
    RecordsDbTest::TearDown();
  }
  void click_tab(const char* key) {
    for (const auto& [k, btn] : w->left_column().filter_tabs())
      if (k == QLatin1String(key)) btn->click();
  }
  QList<DashboardRow> todo;
  std::unique_ptr<MainWindow> w;
};

TEST_F(WelcomeWindow, PagesByTheWindowsStateAndTheirActions) {
  // The start's page reads nothing; once the schema run has ended it is drawn again.
  ASSERT_TRUE(test::wait_for([&] { return w->window_state()._last_body_html.contains(QStringLiteral("chip_search")); }));
  EXPECT_TRUE(w->window_state()._last_body_html.contains(QStringLiteral("class=\"welcome-title\"")));
  ASSERT_NE(w->welcome_controller()._welcome_rotate_timer(), nullptr);

  todo = {{999, QStringLiteral("王总"), QStringLiteral("河内精工"), QStringLiteral("跟进中"), QStringLiteral("A"),
           QStringLiteral("2026-05-01"), QStringLiteral("越南新厂")}};
  click_tab("todo");
  ASSERT_TRUE(test::wait_for([&] { return !w->welcome_controller().reads_pending(); }, 60000));
  EXPECT_TRUE(w->window_state()._last_body_html.contains(QStringLiteral("老舵手 AI 总监已就位")));
  EXPECT_TRUE(w->window_state()._last_body_html.contains(QStringLiteral("console.log('__VM__todo_click__999')")));

  w->left_column().btn_new_customer->click();
  EXPECT_TRUE(w->window_state()._last_body_html.contains(QStringLiteral("class=\"vm-pill-long\"")));
  EXPECT_TRUE(w->window_state()._last_body_html.contains(QStringLiteral("class=\"vm-pill-excel\"")));

  w->window_state()._is_roleplay_mode = true;
  click_tab("all");
  EXPECT_TRUE(w->window_state()._last_body_html.contains(QStringLiteral("__VM__pick_opponent__price")));
}

}  // namespace
}  // namespace vm
