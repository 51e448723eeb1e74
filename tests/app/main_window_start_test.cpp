// The deferred main-window start: the window is shown and the splash closed when the
// chat page has loaded; the cache purge; the warning about missing API keys.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/main_window_start.h"
#include "app/splash_screen.h"
#include "chat/chat_view.h"
#include "chat/modal_helpers.h"
#include "core/config_store.h"
#include "chat/msg_box.h"
#include "core/themes.h"
#include "support/log_capture.h"
#include "support/work_folder.h"

namespace vm {
namespace {

class MainWindowStartTest : public test::WorkFolderTest {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
};

TEST_F(MainWindowStartTest, ShowsTheWindowWhenItsPageHasLoadedAndClosesTheSplash) {
  CONFIG.set("deepseek_api_key", "ds");
  CONFIG.set("zhipu_api_key", "zp");
  test::LogCapture log;
  SplashScreen splash;
  splash.show();
  bool schema = false;
  MainWindowStart start(MainWindowServices{[&] { schema = true; }, {}}, &splash);
  start._init_main_window();
  ASSERT_NE(start.window(), nullptr);
  EXPECT_FALSE(start.window()->isVisible());  // hidden until the page has loaded
  EXPECT_TRUE(splash.isVisible());
  ASSERT_TRUE(test::wait_until([&] { return start.revealed(); }, 20000));
  EXPECT_TRUE(start.window()->isVisible());
  EXPECT_FALSE(splash.isVisible());
  EXPECT_TRUE(test::wait_until([&] { return schema; }));
  EXPECT_TRUE(log.contains(QStringLiteral("====== [启动诊断] 开始构建主界面... ======")));
  EXPECT_TRUE(log.contains(QStringLiteral("====== [启动诊断] 主界面构建完成，耗时: ")));
  EXPECT_FALSE(log.contains(QStringLiteral("[雷达监控]")));
  // Later loads change nothing visible.
  start.window()->chat_area->set_html("<p>again</p>");
  test::wait_until([] { return false; }, 300);
  EXPECT_EQ(log.count(QStringLiteral("主界面已显示")), 1);
}

TEST_F(MainWindowStartTest, AMissingKeyIsLoggedAndWarnedAfterTheWindowIsUp) {
  CONFIG.set("deepseek_api_key", "ds");
  CONFIG.set("zhipu_api_key", "");
  test::LogCapture log;
  MainWindowStart start(MainWindowServices{}, nullptr);
  QString warned_title;
  test::ModalScript script;
  script.then([&](QWidget* w) {
    auto* box = qobject_cast<MsgBox*>(w);
    if (!box) return false;
    warned_title = box->windowTitle();
    EXPECT_TRUE(box->text_lbl->text().startsWith(QStringLiteral("欢迎使用澜帆！\n\n检测到您尚未配置 API Key。")));
    box->accept();
    return true;
  });
  start._init_main_window();
  EXPECT_TRUE(log.contains(QStringLiteral("[雷达监控] 未检测到 API Key，暂不启动雷达。")));
  ASSERT_TRUE(test::wait_until([&] { return script.done(); }, 5000));
  EXPECT_EQ(warned_title, QStringLiteral("配置提醒"));
}

TEST_F(MainWindowStartTest, CachePurgeDeletesOnlyFilesOlderThanTheCutoff) {
  const QDateTime cutoff = QDateTime::currentDateTime().addSecs(-604800);
  auto make = [&](const QString& name, const QDateTime& when) {
    wf.write("config/cache_ocr/" + name, "x");
    QFile f("config/cache_ocr/" + name);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
  };
  make("exact.json", cutoff);
  make("older.json", cutoff.addSecs(-1));
  make("fresh.json", QDateTime::currentDateTime());
  QDir().mkpath("config/cache_ocr/sub");
  EXPECT_EQ(purge_old_cache_files("config/cache_ocr", cutoff), 1);
  EXPECT_TRUE(QFile::exists("config/cache_ocr/exact.json"));
  EXPECT_FALSE(QFile::exists("config/cache_ocr/older.json"));
  EXPECT_TRUE(QFile::exists("config/cache_ocr/fresh.json"));
  EXPECT_TRUE(QDir("config/cache_ocr/sub").exists());
  EXPECT_EQ(purge_old_cache_files("config/no_such", cutoff), 0);
}

TEST_F(MainWindowStartTest, SplashShowsTheThemeLogoAndIsCentred) {
  EXPECT_EQ(SplashScreen::logo_file("dark"), QStringLiteral("assets/logo_dark.png"));
  EXPECT_EQ(SplashScreen::logo_file("forest_green"), QStringLiteral("assets/logo_forest_green.png"));
  EXPECT_EQ(SplashScreen::logo_file("pink"), QStringLiteral("assets/logo_classic_blue.png"));
  EXPECT_EQ(SplashScreen::logo_file(""), QStringLiteral("assets/logo_classic_blue.png"));
  EXPECT_EQ(SplashScreen::centred_origin(QSize(1920, 1040)), QPoint(750, 360));
  {
    SplashScreen s;  // no logo file in this folder: the slogan alone
    EXPECT_EQ(s.logo, nullptr);
    EXPECT_EQ(s.slogan->text(), QStringLiteral("越用越像 · 尽在澜帆"));
    EXPECT_EQ(s.size(), QSize(420, 320));
    EXPECT_TRUE(s.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(s.windowFlags() & Qt::WindowStaysOnTopHint);
  }
  QImage img(200, 100, QImage::Format_ARGB32);
  img.fill(Qt::blue);
  QDir().mkpath("assets");
  ASSERT_TRUE(img.save("assets/logo_dark.png"));
  qputenv("VELMORAN_DEV_RUN", "1");
  CONFIG.set("theme", "dark");
  SplashScreen s;
  qunsetenv("VELMORAN_DEV_RUN");
  ASSERT_NE(s.logo, nullptr);
  EXPECT_EQ(s.logo->pixmap().size(), QSize(100, 50));
  EXPECT_DOUBLE_EQ(s.windowOpacity(), 1.0);
}

}  // namespace
}  // namespace vm
