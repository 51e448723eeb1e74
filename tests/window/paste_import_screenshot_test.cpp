// Pictures of the company-page paste import in the three themes for a person to compare
// with the layout: the paste window over the main window, the full-name dialog, the
// distributor question, and the stored customer opened with its live skeleton while the
// deep dig searches. Runs only when VM_SCREENSHOT_DIR names a folder, under a real
// display (xvfb-run with QT_QPA_PLATFORM=xcb); otherwise it is skipped.
#include <QApplication>
#include <QLineEdit>
#include <QWindow>
#include <QPushButton>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/themes.h"
#include "imports/paste_import.h"
#include "imports/paste_window.h"
#include "records/records_fixture.h"
#include "support/fake_ai_vendors.h"
#include "support/modal_helpers.h"
#include "support/screenshots.h"
#include "widgets/manual_full_name_dialog.h"
#include "widgets/msg_box.h"
#include "window/composer_wiring.h"
#include "window/main_window.h"

namespace vm {
namespace {

class PasteImportScreenshots : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    dir = test::screenshot_dir();
    if (dir.isEmpty()) GTEST_SKIP() << "set VM_SCREENSHOT_DIR and run under a display";
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    RecordsDbTest::SetUp();
    // The deep dig's searches wait on this vendor until the pictures are taken.
    test::ScriptedReply hang = test::chat_reply("{}");
    hang.hang = true;
    ds.set_default("/chat/completions", hang);
    ds.set_default("/v1/tools/search", hang);
    ds.start();
    CONFIG.set("deepseek_api_key", "sk-shots-000011112222");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
  }
  void TearDown() override {
    if (dir.isEmpty()) return;
    ds.release();
    ds.stop();
    pick_theme(QStringLiteral("classic_blue"));
    RecordsDbTest::TearDown();
  }
  void shoot(QWidget* w, const QString& name) {
    ASSERT_TRUE(test::save_screen_area(w->frameGeometry(), dir + "/" + name + ".png", 600)) << name.toStdString();
  }
  QString dir;
  test::FakeVendor ds;
};

TEST_F(PasteImportScreenshots, PasteWindowQuestionsAndTheOpenedCardInEveryTheme) {
  int round = 0;
  for (const QString theme : {"classic_blue", "dark", "forest_green"}) {
    CONFIG.set("theme", theme.toStdString());
    CONFIG.set("view_mode", "project");
    CONFIG.set("current_exhibition", "青岛国际机床展");
    CONFIG.set("current_industry", "工业/机床展");
    pick_theme(theme);
    MainWindow w;
    w.resize(1400, 900);
    w.move(0, 0);
    w.show();
    ASSERT_TRUE(test::wait_until([&] { return !w.db_setup_running(); }, 30000));

    test::wait_until([] { return false; }, 1500);  // the chat page settles first
    w.top_row().btn_tungee->click();
    auto* paste = qobject_cast<TungeeDialog*>(w.paste_importer().paste_window());
    ASSERT_NE(paste, nullptr);
    paste->text_edit->setPlainText(QStringLiteral("海达数控\n法定代表人：张三\n电话：13800000001\n主营：加工中心、数控车床\n"
                                                  "探迹行业：通用设备制造业\n注册地址：青岛市城阳区"));
    paste->raise();
    ASSERT_TRUE(test::wait_until([&] { return paste->windowHandle() && paste->windowHandle()->isExposed(); }));
    ASSERT_TRUE(test::save_screen_area(w.frameGeometry().united(paste->frameGeometry()),
                                       dir + "/" + theme + "_paste_1_window_over_main.png", 600));
    paste->hide();

    const QString full = QStringLiteral("青岛海达数控%1号机床有限公司").arg(++round);
    test::ModalScript script;
    script.then([&](QWidget* m) {
      auto* d = qobject_cast<ManualFullNameDialog*>(m);
      if (!d) return false;
      shoot(d, theme + "_paste_2_full_name_dialog");
      d->input->setText(full);
      d->_on_ok();
      return true;
    });
    script.then([&](QWidget* m) {
      auto* box = qobject_cast<MsgBox*>(m);
      if (!box) return false;
      shoot(box, theme + "_paste_3_distributor_question");
      box->btn_ok->click();
      return true;
    });
    const QVariantMap record{{"full_name", QStringLiteral("海达数控")},
                             {"legal_person", QStringLiteral("张三")},
                             {"main_product", QStringLiteral("加工中心、数控车床")},
                             {"business_type", QStringLiteral("经销商")},
                             {"phone", QStringLiteral("1380000000%1").arg(round)},
                             {"address", QStringLiteral("青岛市城阳区")},
                             {"industry", QStringLiteral("通用设备制造业")}};
    qint64 stored = -1;
    QObject::connect(&w.paste_importer(), &PasteImport::apply_ended, [&](qint64 cid) { stored = cid; });
    QMetaObject::invokeMethod(&w, "_apply_tungee_data", Qt::QueuedConnection, Q_ARG(QVariantMap, record));
    ASSERT_TRUE(test::wait_until([&] { return stored >= 0; }, 30000));
    ASSERT_GT(stored, 0);
    test::wait_until([] { return false; }, 1500);  // the page draws its skeleton
    shoot(&w, theme + "_paste_4_opened_with_live_skeleton");
    w.window_sending().busy.on_stop_clicked();
    w.stop_and_wait_for_threads();
  }
}

}  // namespace
}  // namespace vm
