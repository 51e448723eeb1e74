// Pictures of the settings window in the three themes for a person to compare with the
// layout: each tab with the masked key placeholders, the balance line in its three
// colours, rule cards in the states 1, 2 and 0, the hidden rules and the privacy dialog
// with the switch on and off. Runs only when VM_SCREENSHOT_DIR names a folder, under a
// real display (xvfb-run with QT_QPA_PLATFORM=xcb); otherwise it is skipped.
#include <QTabWidget>
#include <QTimer>
#include <gtest/gtest.h>

#include "core/themes.h"
#include "settings/privacy_dialog.h"
#include "settings/settings_dialog.h"
#include "settings_fixture.h"
#include "support/screenshots.h"

namespace vm {
namespace {

class SettingsScreenshots : public test::SettingsTest {
 protected:
  void SetUp() override {
    dir = test::screenshot_dir();
    if (dir.isEmpty()) GTEST_SKIP() << "set VM_SCREENSHOT_DIR and run under a display";
  }
  void TearDown() override { pick_theme(QStringLiteral("classic_blue")); }
  void shoot(QWidget* w, const QString& name) {
    ASSERT_TRUE(test::save_screen_area(w->frameGeometry(), dir + "/" + name + ".png", 600)) << name.toStdString();
  }
  QString dir;
};

TEST_F(SettingsScreenshots, TabsBalanceRulesHiddenAndPrivacyInEveryTheme) {
  CONFIG.set("zhipu_api_key", "zp.7c1e0a9b44d2f3e81a6b");
  CONFIG.set("deepseek_api_key", "sk-5b8f2c9e1d4a7f3b6c0e");
  add_rule(QStringLiteral("不要一上来就报价，先了解客户去年的参展效果"), QStringLiteral("避坑"), 0);
  add_rule(QStringLiteral("先问清展位面积和预算，再推荐位置"), QStringLiteral("意图"), 2);
  add_rule(QStringLiteral("称呼客户用“您”，语气稳重，少用感叹号"), QStringLiteral("表达"), 1);
  add_rule(QStringLiteral("报价时说明含税与否"), QStringLiteral("专业"), -1);
  for (const QString theme : {"classic_blue", "dark", "forest_green"}) {
    pick_theme(theme);
    SettingsDialog dlg;
    dlg.move(40, 40);
    dlg.show();
    shoot(&dlg, theme + "_settings_1_general");
    dlg.tabs->setCurrentIndex(1);
    shoot(&dlg, theme + "_settings_2_keys_masked");
    const std::vector<std::pair<QString, QString>> balances = {
        {"¥|128.5", "green"}, {"¥|3.2", "amber_top_up"}, {"USD|0.3", "red_top_up"}};
    for (const auto& [result, name] : balances) {
      dlg._update_balance_ui(result);
      shoot(&dlg, theme + "_settings_3_balance_" + name);
    }
    dlg.tabs->setCurrentIndex(2);
    shoot(&dlg, theme + "_settings_4_rules");

    test::ModalScript script;
    script.then([&](QWidget* w) {
      if (w->objectName() != QLatin1String("hidden_rules_dialog")) return false;
      w->move(80, 80);
      shoot(w, theme + "_settings_5_hidden_rules");
      qobject_cast<QDialog*>(w)->accept();
      return true;
    });
    dlg.btn_show_hidden->click();

    for (const bool on : {true, false}) {
      CONFIG.set("style_learning_enabled", on);
      PrivacyDialog privacy(&dlg);
      privacy.move(120, 120);
      privacy.show();
      shoot(&privacy, theme + (on ? "_settings_6_privacy_on" : "_settings_7_privacy_off"));
    }
  }
}

}  // namespace
}  // namespace vm
