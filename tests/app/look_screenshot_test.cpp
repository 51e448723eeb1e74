// Pictures of the window's boxes and small controls in each theme with the program's own
// look (Chinese texts, font, application sheet), for a person to compare: the edition-reset
// question and a success box with their whole text, the API tab's key rows and the rules'
// switches under the window's sheet, and the scroll bars of a long rule list and a long
// text. Runs only when VM_SCREENSHOT_DIR names a folder, under a real display; otherwise it
// is skipped.
#include <QPushButton>
#include <QTabWidget>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QTranslator>

#include "app/chinese_look.h"
#include "core/config_store.h"
#include "core/themes.h"
#include "settings/settings_dialog.h"
#include "records/records_fixture.h"
#include "support/modal_helpers.h"
#include "support/screenshots.h"
#include "widgets/edit_message_dialog.h"
#include "widgets/msg_box.h"
#include "window/main_window.h"

namespace vm {
namespace {

class LookScreenshots : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    dir = test::screenshot_dir();
    if (dir.isEmpty()) GTEST_SKIP() << "set VM_SCREENSHOT_DIR and run under a display";
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    RecordsDbTest::SetUp();
  }
  void TearDown() override {
    for (QTranslator* t : qApp->findChildren<QTranslator*>()) {
      QCoreApplication::removeTranslator(t);
      delete t;
    }
    for (_BtnTextCleaner* c : qApp->findChildren<_BtnTextCleaner*>()) delete c;
    qApp->setStyleSheet(QString());
    QApplication::setFont(font_);
    QLocale::setDefault(locale_);
    pick_theme(QStringLiteral("classic_blue"));
    RecordsDbTest::TearDown();
  }
  void shoot(QWidget* w, const QString& name) {
    w->raise();  // no window manager keeps a dialog above the window
    ASSERT_TRUE(test::save_screen_area(w->frameGeometry(), dir + "/" + name + ".png", 500)) << name.toStdString();
  }
  // Shoots the next message box and closes it.
  void shoot_box(test::ModalScript& script, const QString& name) {
    script.then([this, name](QWidget* w) {
      auto* box = qobject_cast<MsgBox*>(w);
      if (!box) return false;
      shoot(box, name);
      box->reject();
      return true;
    });
  }
  QString dir;
  QFont font_ = QApplication::font();
  QLocale locale_;
};

TEST_F(LookScreenshots, BoxesKeyRowsSwitchesAndScrollBarsInEveryTheme) {
  CONFIG.set("zhipu_api_key", "zp.7c1e0a9b44d2f3e81a6b");
  CONFIG.set("deepseek_api_key", "sk-5b8f2c9e1d4a7f3b6c0e");
  {
    auto c = conn();
    for (int i = 0; i < 16; ++i)
      c->execute(QStringLiteral("INSERT INTO style_preferences (rule, dimension, is_active) VALUES (?, ?, ?)"),
                 {QStringLiteral("第 %1 条：报价前先确认客户的展位面积和预算").arg(i + 1), QStringLiteral("意图"), i % 3});
    c->commit();
  }
  QString long_text;
  for (int i = 1; i <= 60; ++i) long_text += QStringLiteral("第 %1 行：王总您好，关于下个月的越南工业展，我们还有两个角落展位。\n").arg(i);

  for (const QString theme : {"classic_blue", "dark", "forest_green"}) {
    CONFIG.set("theme", theme.toStdString());
    pick_theme(theme);
    apply_chinese_look(*qApp);
    MainWindow w;
    w.resize(1400, 900);
    w.move(0, 0);
    w.show();

    SettingsDialog dlg(&w);
    dlg.move(120, 80);
    dlg.show();
    test::ModalScript script;
    shoot_box(script, theme + "_look_1_reset_question");
    dlg.btn_reset_mode->click();
    shoot_box(script, theme + "_look_2_success_box");
    MsgBox::info(&w, QStringLiteral("重启生效"),
                 QStringLiteral("设置已保存！\nAPI 等核心配置将在软件重启后全面接管。\n软件即将自动重启。"));
    EXPECT_TRUE(script.done());
    dlg.tabs->setCurrentIndex(1);
    shoot(&dlg, theme + "_look_3_key_rows");
    dlg.tabs->setCurrentIndex(2);
    shoot(&dlg, theme + "_look_4_rule_switches_and_scroll_bar");
    dlg.hide();

    EditMessageDialog edit(long_text, &w);
    edit.move(120, 80);
    edit.show();
    shoot(&edit, theme + "_look_5_long_text_scroll_bar");
  }
}

}  // namespace
}  // namespace vm
