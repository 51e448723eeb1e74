// The deferred main-window start: the window is shown and the splash closed when the
// chat page has loaded; the cache purge; the warning about missing API keys.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/crash_handler.h"
#include "app/main_window_start.h"
#include "app/splash_screen.h"
#include "chat/chat_view.h"
#include "support/modal_helpers.h"
#include "core/config_store.h"
#include "core/settings.h"
#include "widgets/msg_box.h"
#include "core/themes.h"
#include "support/log_capture.h"
#include "support/work_folder.h"

namespace vm {
namespace {

// Drives MainWindowStart through its deferred start and watches the window, the splash, the log
// and the message boxes. A test sets CONFIG, builds the start with stub services and chores, calls
// _init_main_window, and then runs the event loop with wait_until, because the page load, schema
// run and chores finish after that call returns. Modal boxes are answered by a ModalScript
// registered beforehand. The last tests also cover the cache purge, the splash's logo and size,
// and settings files that could not be read.
class MainWindowStartTest : public test::WorkFolderTest {
 protected:
  static void SetUpTestSuite() {
    // Chromium, which Qt WebEngine is built on, refuses to start as root with its sandbox on, as
    // happens in many containers.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  // The start-up's monthly schedule check goes to a closed local port, never outside.
  static void keep_local() {
    CONFIG.set("deepseek_api_base", "http://127.0.0.1:9");
    CONFIG.set("zhipu_api_base", "http://127.0.0.1:9");
  }
  void SetUp() override { keep_local(); }
};

TEST_F(MainWindowStartTest, ShowsTheWindowWhenItsPageHasLoadedAndClosesTheSplash) {
  CONFIG.set("deepseek_api_key", "ds");
  CONFIG.set("zhipu_api_key", "zp");
  test::LogCapture log;
  SplashScreen splash;
  splash.show();
  bool schema = false;
  // The first service is the schema run; here it just sets a flag, so the test can tell that the
  // start called it.
  MainWindowStart start(MainWindowServices{[&] { schema = true; }, {}, {}, {}}, &splash);
  start._init_main_window();
  ASSERT_NE(start.window(), nullptr);
  EXPECT_FALSE(start.window()->isVisible());  // hidden until the page has loaded
  EXPECT_TRUE(splash.isVisible());
  ASSERT_TRUE(test::wait_until([&] { return start.revealed(); }, 20000));
  EXPECT_TRUE(start.window()->isVisible());
  EXPECT_FALSE(splash.isVisible());
  // Waited for separately from the reveal, since the window may be shown before the schema
  // callback has run.
  EXPECT_TRUE(test::wait_until([&] { return schema; }));
  EXPECT_TRUE(log.contains(QStringLiteral("====== [启动诊断] 开始构建主界面... ======")));
  EXPECT_TRUE(log.contains(QStringLiteral("====== [启动诊断] 主界面构建完成，耗时: ")));
  EXPECT_FALSE(log.contains(QStringLiteral("[雷达监控]")));
  // Later loads change nothing visible.
  start.window()->centre_column().chat_area->set_html("<p>again</p>");
  // The condition is never true, so this simply lets events run for 300 ms, time for the second
  // page load to do something wrong.
  test::wait_until([] { return false; }, 300);
  EXPECT_EQ(log.count(QStringLiteral("主界面已显示")), 1);
}

TEST_F(MainWindowStartTest, AMissingKeyIsLoggedAndWarnedAfterTheWindowIsUp) {
  CONFIG.set("deepseek_api_key", "ds");
  // One empty key is enough for the warning, even with the other one set.
  CONFIG.set("zhipu_api_key", "");
  test::LogCapture log;
  MainWindowStart start(MainWindowServices{}, nullptr);
  QString warned_title;
  test::ModalScript script;
  script.then([&](QWidget* w) {
    auto* box = qobject_cast<MsgBox*>(w);
    // Returning false tells the script that this widget is not the box the step is for.
    if (!box) return false;
    warned_title = box->windowTitle();
    EXPECT_TRUE(box->text_lbl->text().startsWith(QStringLiteral("欢迎使用澜帆！\n\n检测到您尚未配置 API Key。")));
    box->accept();
    return true;
  });
  start._init_main_window();
  // Checked before any waiting: the log line is written within _init_main_window, while the box
  // comes later from the event loop.
  EXPECT_TRUE(log.contains(QStringLiteral("[雷达监控] 未检测到 API Key，暂不启动雷达。")));
  ASSERT_TRUE(test::wait_until([&] { return script.done(); }, 5000));
  EXPECT_EQ(warned_title, QStringLiteral("配置提醒"));
}

TEST_F(MainWindowStartTest, DatabaseChoresRunAfterTheSchemaRunOffTheGuiThread) {
  CONFIG.set("deepseek_api_key", "ds");
  CONFIG.set("zhipu_api_key", "zp");
  test::LogCapture log;
  // Atomic because the schema and chore callbacks write these off the GUI thread and the test
  // reads them on it.
  std::atomic<bool> schema_done{false}, stats_after_schema{false};
  QThread* gui = QThread::currentThread();
  std::atomic<bool> off_gui{true};
  StartChores chores;
  chores.fill_stats = [&] {
    stats_after_schema = schema_done.load();
    // Combined with the old value, so a single call on the GUI thread turns the flag false for
    // good.
    off_gui = off_gui && QThread::currentThread() != gui;
    return std::vector<std::pair<QString, qint64>>{{"总数", 3}, {"缺全称", 1}};
  };
  chores.organizer_meta = [] { return std::make_pair(QStringLiteral("lantour"), QStringLiteral("岚途汇展有限公司")); };
  MainWindowStart start(MainWindowServices{[&] {
                          // Makes the schema slow on purpose: a chore that did not wait for it
                          // would find schema_done still false.
                          QThread::msleep(100);
                          schema_done = true;
                        }, {}, {}, {}},
                        nullptr, nullptr, chores);
  bool done = false;
  // Connected before the start is run, so the signal cannot be missed.
  QObject::connect(&start, &MainWindowStart::chores_done, [&] { done = true; });
  start._init_main_window();
  ASSERT_TRUE(test::wait_until([&] { return done; }, 20000));
  EXPECT_TRUE(stats_after_schema);
  EXPECT_TRUE(off_gui);
  EXPECT_TRUE(log.contains(QStringLiteral("[建档质量] 总数 3｜缺全称 1")));
  EXPECT_TRUE(log.contains(QStringLiteral("[主办方] 当前归属：lantour（岚途汇展有限公司）")));
  EXPECT_EQ(start.window()->organizer_name(), QStringLiteral("岚途汇展有限公司"));
}

TEST(StartLines, FillStatsAndOrganizer) {
  // No statistics give an empty line, and an empty organizer name is replaced by a note that the
  // name is not configured.
  EXPECT_EQ(fill_stats_line({}), QString());
  EXPECT_EQ(organizer_line("custom", ""), QStringLiteral("[主办方] 当前归属：custom（名称未配置，不影响数据隔离）"));
}

TEST_F(MainWindowStartTest, FailingChoresAreLoggedWithTheirTags) {
  test::LogCapture log;
  StartChores chores;
  // Both chores throw, each with its own text, to show that the first failure does not keep the
  // second from running and that chores_done is still emitted.
  chores.fill_stats = []() -> std::vector<std::pair<QString, qint64>> { throw std::runtime_error("no table"); };
  chores.organizer_meta = []() -> std::pair<QString, QString> { throw std::runtime_error("locked"); };
  MainWindowStart start(MainWindowServices{}, nullptr, nullptr, chores);
  bool done = false;
  QObject::connect(&start, &MainWindowStart::chores_done, [&] { done = true; });
  start._init_main_window();
  ASSERT_TRUE(test::wait_until([&] { return done; }, 20000));
  EXPECT_TRUE(log.contains(QStringLiteral("[建档质量统计失败] no table")));
  EXPECT_TRUE(log.contains(QStringLiteral("[主办方] 初始化失败 locked")));
  EXPECT_TRUE(start.window()->organizer_name().isEmpty());
}

TEST_F(MainWindowStartTest, AnErrorNoChoreCatchesReachesTheCrashHandler) {
  std::vector<QString> boxes;
  // Replaces the crash handler's box with a recorder, so no real dialog opens and the text can be
  // checked.
  set_crash_box([&](const QString&, const QString& text) { boxes.push_back(text); });
  StartChores chores;
  // An int has no what(), so the report can say no more than "unknown exception".
  chores.fill_stats = []() -> std::vector<std::pair<QString, qint64>> { throw 42; };
  MainWindowStart start(MainWindowServices{}, nullptr, nullptr, chores);
  bool done = false;
  QObject::connect(&start, &MainWindowStart::chores_done, [&] { done = true; });
  start._init_main_window();
  ASSERT_TRUE(test::wait_until([&] { return done; }, 20000));
  // Put back while boxes still exists, because the recorder holds a reference to it.
  set_crash_box(nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].contains(QStringLiteral("unknown exception")));
  EXPECT_TRUE(QFile::exists(QStringLiteral("crash_log.txt")));
}

// While the start finishes a rename the last run's end cut, before the window is built,
// the splash says what it is doing; the window follows once the rename has ended.
TEST_F(MainWindowStartTest, TheSplashSaysSoWhileTheStartFinishesARename) {
  SplashScreen splash;
  splash.show();
  EXPECT_FALSE(splash.status->isVisible());
  MainWindowStart start(MainWindowServices{}, &splash);
  const QString doing = QStringLiteral("⏳ 正在完成上次未完成的展会改名，请稍候...");
  std::atomic_bool seen{false};
  // The rename goes on until the test has seen the splash say so (or has given up).
  const struct Release {
    std::atomic_bool& seen;
    ~Release() { seen = true; }
  } release{seen};
  start.resume_renames = [&](const std::function<void(const QString&)>& working) {
    working(doing);
    while (!seen) QThread::msleep(5);
    return QStringList();
  };
  start._init_main_window();
  ASSERT_TRUE(test::wait_until([&] { return splash.status->isVisible(); }, 20000));
  EXPECT_EQ(splash.status->text(), doing);
  // The window must not be built while a rename is in progress, as the rename may still be
  // changing what the window would read.
  EXPECT_EQ(start.window(), nullptr);
  seen = true;
  EXPECT_TRUE(test::wait_until([&] { return start.window() != nullptr; }, 20000));
}

TEST_F(MainWindowStartTest, CachePurgeDeletesOnlyFilesOlderThanTheCutoff) {
  // 604800 seconds is seven days. The cutoff is kept in a variable so that the files' times and
  // the purge use exactly the same instant.
  const QDateTime cutoff = QDateTime::currentDateTime().addSecs(-604800);
  auto make = [&](const QString& name, const QDateTime& when) {
    wf.write("config/cache_ocr/" + name, "x");
    QFile f("config/cache_ocr/" + name);
    // QFile sets a file time only on an open file, hence the write first and the reopening here.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
  };
  make("exact.json", cutoff);
  make("older.json", cutoff.addSecs(-1));
  make("fresh.json", QDateTime::currentDateTime());
  QDir().mkpath("config/cache_ocr/sub");
  // The result is the number of files deleted. Only older.json, one second before the cutoff,
  // goes; exact.json, equal to it, stays, so the comparison is strict.
  EXPECT_EQ(purge_old_cache_files("config/cache_ocr", cutoff), 1);
  EXPECT_TRUE(QFile::exists("config/cache_ocr/exact.json"));
  EXPECT_FALSE(QFile::exists("config/cache_ocr/older.json"));
  EXPECT_TRUE(QFile::exists("config/cache_ocr/fresh.json"));
  EXPECT_TRUE(QDir("config/cache_ocr/sub").exists());
  // A folder that does not exist counts as nothing to delete, not as an error.
  EXPECT_EQ(purge_old_cache_files("config/no_such", cutoff), 0);
}

TEST_F(MainWindowStartTest, SplashShowsTheThemeLogoAndIsCentred) {
  EXPECT_EQ(SplashScreen::logo_file("dark"), QStringLiteral("assets/logo_dark.png"));
  EXPECT_EQ(SplashScreen::logo_file("forest_green"), QStringLiteral("assets/logo_forest_green.png"));
  // A theme without a logo of its own, or an empty name, falls back to the classic_blue picture.
  EXPECT_EQ(SplashScreen::logo_file("pink"), QStringLiteral("assets/logo_classic_blue.png"));
  EXPECT_EQ(SplashScreen::logo_file(""), QStringLiteral("assets/logo_classic_blue.png"));
  // For the 420 by 320 splash: (1920 - 420) / 2 = 750 and (1040 - 320) / 2 = 360.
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
  // Set after the last ASSERT that could return early and removed right after the constructor, so
  // later tests do not inherit it.
  qputenv("VELMORAN_DEV_RUN", "1");
  CONFIG.set("theme", "dark");
  SplashScreen s;
  qunsetenv("VELMORAN_DEV_RUN");
  ASSERT_NE(s.logo, nullptr);
  // The 200 by 100 picture is shown at half size with its proportions kept.
  EXPECT_EQ(s.logo->pixmap().size(), QSize(100, 50));
  EXPECT_DOUBLE_EQ(s.windowOpacity(), 1.0);
}

// A customer database that does not open is told once the window is up, with the reason
// and the folder of the daily backups; the chores that need it do not run.
TEST_F(MainWindowStartTest, ADatabaseThatDoesNotOpenIsToldOnceAndTheChoresStop) {
  CONFIG.set("deepseek_api_key", "ds");
  CONFIG.set("zhipu_api_key", "zp");
  test::LogCapture log;
  // Counts both chores together; it must still be 0 at the end, since they depend on the database
  // that failed to open.
  std::atomic<int> chores_run{0};
  StartChores chores;
  chores.fill_stats = [&] {
    ++chores_run;
    return std::vector<std::pair<QString, qint64>>{};
  };
  chores.organizer_meta = [&] {
    ++chores_run;
    return std::make_pair(QString(), QString());
  };
  // The schema callback throws, and its message must reach the user as the reason given in the
  // box.
  MainWindowStart start(
      MainWindowServices{[] { throw std::runtime_error("数据库文件已损坏（文件内容不完整或被截断）。"); }, {}, {}, {}}, nullptr,
      nullptr, chores);
  QStringList titles;
  QString text;
  test::ModalScript script;
  script.then([&](QWidget* w) {
    auto* box = qobject_cast<MsgBox*>(w);
    if (!box) return false;
    titles << box->windowTitle();
    text = box->text_lbl->text();
    box->accept();
    return true;
  });
  start._init_main_window();
  ASSERT_TRUE(test::wait_until([&] { return script.done(); }, 20000));
  EXPECT_TRUE(start.revealed());
  EXPECT_EQ(titles, QStringList{QStringLiteral("数据库错误")});
  EXPECT_TRUE(text.startsWith(QStringLiteral("客户数据库未能打开")));
  EXPECT_TRUE(text.contains(QStringLiteral("原因：数据库文件已损坏（文件内容不完整或被截断）。")));
  EXPECT_TRUE(text.contains(QDir(QStringLiteral("data/backup")).absolutePath()));
  // One box, not one per step: nothing else comes up.
  test::ModalScript more;
  // Accepts whatever dialog appears, so an unexpected second box is recorded in titles and fails
  // the count instead of holding up the test.
  more.then([&](QWidget* w) {
    if (auto* box = qobject_cast<MsgBox*>(w)) titles << box->windowTitle();
    static_cast<QDialog*>(w)->accept();
    return true;
  });
  test::wait_until([] { return false; }, 500);
  EXPECT_EQ(titles.size(), 1);
  EXPECT_EQ(chores_run, 0);
  EXPECT_EQ(log.count(QStringLiteral("[启动] 客户数据库未能打开，跳过建档统计与主办方同步。")), 1);
}

TEST_F(MainWindowStartTest, ASettingsFileSetAsideIsToldWithItsNewName) {
  struct Case {
    const char* what;
    QByteArray bytes;
  };
  // The array is valid JSON but not a settings object, so it is set aside like the broken text; so
  // are a file with just the mark and an empty one.
  const Case cases[] = {
      {"invalid JSON", "{\"deepseek_api_key\": "},
      {"a JSON array", "[1, 2]"},
      {"a byte-order mark and nothing else", "\xEF\xBB\xBF"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDir().mkpath(QStringLiteral("config"));
    // Clears the files of the previous case, so the config.json.corrupted checked below comes from
    // this one.
    for (const QString& f : QDir(QStringLiteral("config")).entryList(QDir::Files)) QFile::remove("config/" + f);
    wf.write(CONFIG_PATH, c.bytes);
    CONFIG.replace(load_config());
    // Replacing CONFIG drops the values from SetUp, so the local addresses are set again; the two
    // keys keep the API key warning from coming up as well.
    keep_local();
    CONFIG.set("deepseek_api_key", "ds");
    CONFIG.set("zhipu_api_key", "zp");
    QString text;
    test::ModalScript script;
    script.then([&](QWidget* w) {
      auto* box = qobject_cast<MsgBox*>(w);
      if (!box) return false;
      EXPECT_EQ(box->windowTitle(), QStringLiteral("设置文件已损坏"));
      text = box->text_lbl->text();
      box->accept();
      return true;
    });
    MainWindowStart start(MainWindowServices{}, nullptr);
    start._init_main_window();
    ASSERT_TRUE(test::wait_until([&] { return script.done(); }, 20000));
    EXPECT_TRUE(text.contains(QDir(QStringLiteral("config/config.json.corrupted")).absolutePath()));
    // The damaged file is kept byte for byte under its new name, so the user can still recover
    // settings from it.
    EXPECT_EQ(wf.read(QStringLiteral("config/config.json.corrupted")), c.bytes);
  }
  // A file that reads well says nothing, one saved with a byte-order mark too.
  CONFIG.replace(load_config());
  // The loop ended with a file set aside, so an empty path here shows that the answer is about the
  // latest load.
  EXPECT_TRUE(set_aside_config_path().isEmpty());
  wf.write(CONFIG_PATH, "\xEF\xBB\xBF{\"view_mode\": \"industry\"}");
  CONFIG.replace(load_config());
  EXPECT_TRUE(set_aside_config_path().isEmpty());
  // Proves that the text after the byte-order mark was really read, not replaced by defaults, in
  // which view_mode is empty.
  EXPECT_EQ(CONFIG.get_string("view_mode"), QStringLiteral("industry"));
}

}  // namespace
}  // namespace vm
