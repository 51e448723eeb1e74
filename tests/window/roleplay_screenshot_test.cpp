// Pictures of practice mode in the three themes: the lobby with the stock and with a real
// customer's texts, the match header with its briefing card, sales and customer bubbles
// with speaker tags, a coach line and a member cutting in, and the broken-off match.
// Runs only when VM_SCREENSHOT_DIR names a folder, under a real display; otherwise it is
// skipped.
#include <QPushButton>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/config_store.h"
#include "core/themes.h"
#include "roleplay/roleplay_controller.h"
#include "roleplay/roleplay_html.h"
#include "records/records_fixture.h"
#include "support/screenshots.h"
#include "window/main_window.h"

namespace vm {
namespace {

class RoleplayScreenshots : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    dir = test::screenshot_dir();
    if (dir.isEmpty()) GTEST_SKIP() << "set VM_SCREENSHOT_DIR and run under a display";
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    RecordsDbTest::SetUp();
  }
  void TearDown() override {
    if (dir.isEmpty()) return;
    pick_theme(QStringLiteral("classic_blue"));
    RecordsDbTest::TearDown();
  }
  void shoot(MainWindow& w, const QString& name) {
    ASSERT_TRUE(test::save_screen_area(QRect(w.mapToGlobal(QPoint(0, 0)), w.size()), dir + "/" + name + ".png", 2500))
        << name.toStdString();
  }
  QString dir;
};

TEST_F(RoleplayScreenshots, LobbyBriefingBubblesAndBreakOffInEveryTheme) {
  // Nothing answers: the pictures show the page, not a model.
  CONFIG.set("deepseek_api_base", "http://127.0.0.1:9");
  CONFIG.set("zhipu_api_base", "http://127.0.0.1:9");
  CONFIG.set("current_industry", "机械");
  const qint64 cid = add_customer({{"name", QStringLiteral("王总")},
                                   {"company", QStringLiteral("苏州精工机床")},
                                   {"product_line", QStringLiteral("数控机床")},
                                   {"customer_grade", QStringLiteral("A")},
                                   {"time_logic", QStringLiteral("下月定展位，先比较越南和泰国两个展")},
                                   {"customer_type", QStringLiteral("展商")}});
  for (const QString theme : {"classic_blue", "dark", "forest_green"}) {
    CONFIG.set("theme", theme.toStdString());
    pick_theme(theme);
    MainWindow w;
    w.resize(1400, 900);
    w.move(0, 0);
    w.show();
    w.left_column().btn_mode_intel->click();
    w.centre_column().btn_roleplay->click();
    shoot(w, "roleplay_lobby_" + theme);
    w.centre_column().btn_roleplay->click();
    w._start_customer_roleplay(cid);
    shoot(w, "roleplay_lobby_customer_" + theme);
    w.roleplay_controller()._start_roleplay_match(QStringLiteral("cold"));
    shoot(w, "roleplay_briefing_" + theme);

    RoleplayController& c = w.roleplay_controller();
    c._roleplay_html_history << rp_user_bubble(QStringLiteral("王总您好，越南机床展的买家名单出来了 & 有<三成>是新买家"));
    c._update_roleplay_chat_ui(QStringLiteral("名单发我看看。\n别光说。"), QStringLiteral("[裁判：给了具体名单，方向对 | 分:72]"));
    c._update_roleplay_chat_ui(QStringLiteral("交期和名额到底怎么算？"), QString(), QStringLiteral("采购 ⚡抢话"));
    shoot(w, "roleplay_bubbles_" + theme);
    c._update_roleplay_chat_ui(QStringLiteral("别再发了，互删吧。"), QString());
    shoot(w, "roleplay_broken_off_" + theme);
    w.centre_column().btn_roleplay->setChecked(false);
    c._toggle_roleplay_mode();
  }
}

}  // namespace
}  // namespace vm
