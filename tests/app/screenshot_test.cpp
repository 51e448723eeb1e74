// Pictures of the first-start windows for a person to look at. Runs only when
// VM_SCREENSHOT_DIR names a folder, under a real display (for example xvfb-run with
// QT_QPA_PLATFORM=xcb); otherwise it is skipped.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/chinese_look.h"
#include "app/guide_dialog.h"
#include "app/main_window_start.h"
#include "app/select_industry_dialog.h"
#include "app/select_markets_dialog.h"
#include "app/splash_screen.h"
#include "chat/chat_view.h"
#include "platform/system_box.h"
#include "support/modal_helpers.h"
#include "widgets/click_frame.h"
#include "widgets/msg_box.h"

#include <QMessageBox>
#include "core/config_store.h"
#include "settings/legal_dialogs.h"
#include "support/screenshots.h"
#include "support/work_folder.h"

namespace vm {
namespace {

// Saves numbered pictures of the start-up windows into the folder named by the environment. One
// test builds the dialogs and the main window in this process and passes each to shoot; the other
// runs the real binary once per stage and grabs the whole screen. SetUp skips both when no folder
// is set. Little is asserted beyond saving and clean exits, since the pictures are judged by eye.
class Screenshots : public test::WorkFolderTest {
 protected:
  void SetUp() override {
    dir = test::screenshot_dir();
    // A skip in SetUp also keeps the test body from running, so no window is opened without a
    // folder.
    if (dir.isEmpty()) GTEST_SKIP() << "set VM_SCREENSHOT_DIR and run under a display";
    // Chromium, on which Qt WebEngine is built, refuses to start as root with its sandbox on. The
    // variable has to be set before the engine starts.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    apply_chinese_look(*qApp);
  }
  // Takes the picture from the screen and not from the widget, so the window frame is in it, and
  // so is whatever covers the window; hence the raise. A failed save ends this helper but not the
  // calling test.
  void shoot(QWidget* w, const QString& name) {
    w->show();
    w->raise();
    ASSERT_TRUE(test::save_screen_area(w->frameGeometry(), dir + "/" + name + ".png")) << name.toStdString();
  }
  QString dir;
};

TEST_F(Screenshots, FirstStartWindows) {
  {
    LegalConsentDialog consent;
    // The choice is made before the picture, so it shows the dialog in its answered state.
    consent.btn_agree->setChecked(true);
    shoot(&consent, "1_consent");
    LegalDialog legal;
    shoot(&legal, "2_legal");
  }
  {
    GuideDialog guide;
    guide.radio_proj->setChecked(true);
    shoot(&guide, "3_guide");
    SelectIndustryDialog ind(QStringLiteral("industry"));
    // 工业机械 is selected by default in industry mode, so this press makes a picture with two
    // selected cards.
    test::press(ind.cards.value(QStringLiteral("宠物用品")));
    shoot(&ind, "4_industry_picker");
    // Gives the picture three kinds of row: 上海 with a plain date, 越南 with a date and the pending
    // mark, 青岛 without a schedule entry.
    CONFIG.set("exhibition_pending", ojson::array({"越南胡志明国际机床展"}));
    SelectMarketsDialog markets(QStringList{"上海国际机床展", "越南胡志明国际机床展", "青岛国际机床展"}, std::nullopt,
                                nullptr,
                                ojson{{"上海国际机床展", "2026.11.18-11.20"}, {"越南胡志明国际机床展", "2027.03.10-03.12"}});
    shoot(&markets, "5_market_picker");
    MsgBox box(nullptr, QStringLiteral("请先选择销售模式"), QStringLiteral("请先选择【垂直深耕模式】或【矩阵跨界模式】。"));
    shoot(&box, "6_message_box");
    const auto db_box = startup_notice(nullptr, QStringLiteral("数据库错误"),
                                       db_failure_text(QStringLiteral("数据库文件已损坏（文件内容不完整或被截断）。")));
    shoot(db_box.get(), "6b_database_failure");
    const auto settings_box = startup_notice(nullptr, QStringLiteral("设置文件已损坏"),
                                             settings_set_aside_text(QStringLiteral("config/config.json.corrupted")));
    shoot(settings_box.get(), "6c_settings_set_aside");
    const auto system_box = make_system_box(QStringLiteral("澜帆错误"),
                                            QStringLiteral("无法创建或进入工作文件夹：/readonly/VelMoran\n系统提示：Permission denied"),
                                            BoxIcon::Error);
    shoot(system_box.get(), "6d_system_box");
  }
  {
    const QString assets = qEnvironmentVariable("VM_SOURCE_DIR") + "/resources/assets";
    QDir().mkpath("assets");
    // Copies the pictures into the assets folder below the current one before the splash is built.
    // QFile::copy does not overwrite, so files already there stay.
    for (const QString& f : QDir(assets).entryList({"*.png"})) QFile::copy(assets + "/" + f, "assets/" + f);
    // Set only while the splash is constructed and removed right after, so the main window built
    // below does not see it.
    qputenv("VELMORAN_DEV_RUN", "1");
    SplashScreen splash;
    qunsetenv("VELMORAN_DEV_RUN");
    shoot(&splash, "7_splash");
  }
  {
    CONFIG.set("deepseek_api_key", "x");
    CONFIG.set("zhipu_api_key", "y");
    // The slot is called directly here, without a start-up timer. The window is ready for the
    // picture only once revealed() turns true, which the wait below allows 20 s for.
    MainWindowStart start(MainWindowServices{}, nullptr);
    start._init_main_window();
    ASSERT_TRUE(test::wait_until([&] { return start.revealed(); }, 20000));
    // Gives the picture a fixed size whatever size the start-up chose.
    start.window()->resize(1280, 800);
    shoot(start.window(), "8_main_window");
  }
}

// The real program on the same display, at each first-start stage: a fresh start shows
// the consent dialog, a start with consent the guide, a start with both the window.
TEST_F(Screenshots, RealProgramStages) {
  // The settings build on each other: nothing, then consent, then consent with a mode and both
  // keys. Each step lets the program pass one more stage.
  struct Stage {
    const char* name;
    const char* config;
  } stages[] = {
      {"p1_program_consent", "{}"},
      {"p2_program_guide", R"({"legal_accepted_v1": true})"},
      {"p3_program_window",
       R"({"legal_accepted_v1": true, "view_mode": "project", "deepseek_api_key": "a", "zhipu_api_key": "b"})"},
  };
  for (const Stage& st : stages) {
    // A new folder for each stage keeps settings saved by one run, and its runtime files, away
    // from the next.
    QTemporaryDir tmp;
    QDir(tmp.path()).mkpath("appdata/VelMoran/config");
    QDir(tmp.path()).mkpath("rt");
    QFile::setPermissions(tmp.path() + "/rt", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // "{}" only marks the fresh start: no file is written for it, so the program finds no settings
    // at all.
    if (QByteArray(st.config) != "{}") {
      QFile cfg(tmp.path() + "/appdata/VelMoran/config/config.json");
      ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
      cfg.write(st.config);
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("APPDATA", tmp.path() + "/appdata");
    env.insert("XDG_RUNTIME_DIR", tmp.path() + "/rt");
    env.insert("XDG_CONFIG_HOME", tmp.path() + "/xdg");
    env.insert("QT_QPA_PLATFORM", "xcb");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VM_APP_BINARY), {});
    ASSERT_TRUE(p.waitForStarted());
    // A fixed wait of 3.5 s and not one for a line of output: the picture shows whatever is on the
    // screen by then.
    test::wait_until([] { return false; }, 3500);
    // Window 0 stands for the whole screen, which is needed because the program's windows belong
    // to another process.
    ASSERT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(dir + "/" + st.name + ".png"));
    p.terminate();
    // Also covers quitting while a first-start dialog is open, since the first two stages stop at
    // one.
    EXPECT_TRUE(p.waitForFinished(15000));
    EXPECT_EQ(p.exitCode(), 0) << st.name;
  }
}

}  // namespace
}  // namespace vm
