// The gear opens a new settings window each time; its save asks for the program's restart
// (the program's one end, then the new start: tests/window/program_end_test.cpp).
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/config_store.h"
#include "settings/settings_dialog.h"
#include "support/modal_helpers.h"
#include "support/work_folder.h"
#include "widgets/msg_box.h"
#include "window/main_window.h"

namespace vm {
namespace {

class SettingsWindowTest : public test::WorkFolderTest {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
};

TEST_F(SettingsWindowTest, TheGearOpensSettingsAndASaveAsksForTheRestart) {
  QDir().mkpath(QStringLiteral("config"));
  QDir().mkpath(QStringLiteral("data"));
  CONFIG.set("zhipu_api_key", "zp-stored-key-123456");
  CONFIG.set("deepseek_api_key", "sk-stored-key-123456");
  QStringList seen;
  MainWindowServices services;
  services.restart = [&] { seen << "restart"; };
  WindowHooks hooks;
  hooks._check_monthly_schedule = [] {};
  MainWindow w(services, hooks);
  ASSERT_TRUE(test::wait_until([&] { return !w.db_setup_running(); }, 20000));

  test::ModalScript script;
  script.then([&](QWidget* d) {
    if (!qobject_cast<SettingsDialog*>(d)) return false;
    qobject_cast<SettingsDialog*>(d)->reject();
    return true;
  });
  script.then([&](QWidget* d) {
    auto* s = qobject_cast<SettingsDialog*>(d);
    if (!s) return false;
    QTimer::singleShot(0, s->btn_ok, &QPushButton::click);  // after this step has ended
    return true;
  });
  script.then([](QWidget* box) {
    auto* b = qobject_cast<MsgBox*>(box);
    if (!b) return false;
    b->btn_ok->click();
    return true;
  });
  w.top_row().btn_settings->click();
  EXPECT_TRUE(seen.isEmpty());  // cancelled: nothing restarts
  w.top_row().btn_settings->click();
  EXPECT_EQ(seen, (QStringList{"restart"}));
}

}  // namespace
}  // namespace vm
