// The main window shell: its welcome page and the database set-up in the background.
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <memory>
#include <mutex>

#include "core/config_store.h"
#include <unistd.h>

#include "chat/chat_view.h"
#include "window/main_window.h"
#include "core/timings.h"
#include "support/modal_helpers.h"
#include "support/log_capture.h"
#include "support/work_folder.h"

namespace vm {
namespace {

class MainWindowTest : public test::WorkFolderTest {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
};

TEST_F(MainWindowTest, RunsSchemaThenBackupOffTheGuiThreadAndLoadsTheWelcomePage) {
  std::mutex m;
  std::vector<std::string> calls;
  QThread* gui = QThread::currentThread();
  bool off_gui = true;
  MainWindowServices services;
  services.init_db = [&] {
    std::lock_guard<std::mutex> g(m);
    calls.push_back("init_db");
    off_gui = off_gui && QThread::currentThread() != gui;
  };
  services.auto_backup = [&] {
    std::lock_guard<std::mutex> g(m);
    calls.push_back("auto_backup");
  };
  bool finished = false, schema_ok = false, loaded = false;
  test::LogCapture log;
  MainWindow w(services);
  QObject::connect(&w, &MainWindow::db_setup_finished, [&](bool ok) {
    finished = true;
    schema_ok = ok;
  });
  QObject::connect(w.centre_column().chat_area, &QWebEngineView::loadFinished, [&](bool ok) { loaded = ok; });
  EXPECT_FALSE(w.isVisible());
  ASSERT_TRUE(test::wait_until([&] { return finished && loaded; }, 20000));
  EXPECT_TRUE(schema_ok);
  EXPECT_TRUE(off_gui);
  EXPECT_EQ(calls, (std::vector<std::string>{"init_db", "auto_backup"}));
  EXPECT_EQ(log.count(QStringLiteral("[启动] 数据库及基础字典后台初始化完成！")), 1);
  EXPECT_TRUE(w.organizer_name().isEmpty());
  EXPECT_EQ(w.enrich_timer(), nullptr);
}

// Every control leads somewhere: the window the program builds (no hooks handed in) has
// filled each of its hooks, in both editions, so no button silently does nothing. The
// only empty ones are the replacement points whose empty value means the window's own
// behaviour (a test's stand-in goes there).
TEST_F(MainWindowTest, TheWindowTheProgramBuildsHasEveryHookSet) {
  const QStringList own_behaviour{"_reload_exhibitions", "open_ammo_window", "start_daily_intel", "_refresh_all_ui",
                                  "select_customer_by_id", "_respecify_customer", "_show_welcome",
                                  "build_customer_roleplay_copy", "dashboard.todo", "dashboard.pool",
                                  "dashboard.weekly", "_refresh_next_bar", "new_customer_mode",
                                  "_show_new_customer_hint"};
  for (const char* mode : {"industry", "project"}) {
    CONFIG.set("view_mode", mode);
    MainWindow w;
    EXPECT_EQ(unset_hooks(w.window_hooks()), own_behaviour) << mode;
    test::wait_until([&] { return !w.db_setup_running(); });
  }
}

TEST_F(MainWindowTest, AFailedSchemaRunIsReportedWithItsReasonSkipsTheBackupAndStillFills) {
  CONFIG.set("view_mode", "project");
  test::LogCapture log;
  bool backup = false, finished = false, schema_ok = true, filled = false, schema_seen = false;
  QString reason;
  MainWindowServices services;
  services.init_db = [] { throw std::runtime_error("磁盘空间已满，数据库无法写入。"); };
  services.auto_backup = [&] { backup = true; };
  WindowHooks hooks;
  hooks._check_monthly_schedule = [&] { filled = true; };
  MainWindow w(services, hooks);
  QObject::connect(&w, &MainWindow::db_schema_finished, [&](bool ok, const QString& why) {
    schema_seen = !ok;
    reason = why;
  });
  QObject::connect(&w, &MainWindow::db_setup_finished, [&](bool ok) {
    finished = true;
    schema_ok = ok;
  });
  ASSERT_TRUE(test::wait_until([&] { return finished && filled; }));
  EXPECT_FALSE(schema_ok);
  EXPECT_TRUE(schema_seen);
  EXPECT_EQ(reason, QStringLiteral("磁盘空间已满，数据库无法写入。"));
  // A database that did not open is never copied over the day's good snapshot.
  EXPECT_FALSE(backup);
  EXPECT_TRUE(log.contains(QStringLiteral("[备份] 数据库未能打开，本次跳过自动备份。")));
  EXPECT_TRUE(log.contains(QStringLiteral("[启动异常] 后台初始化失败：磁盘空间已满，数据库无法写入。")))
      << log.lines().join('\n').toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("[启动] 数据库及基础字典后台初始化完成！")));
}

// The first fill reads the tables the schema run creates: it waits for that run, by
// edition, and the schedule check follows it in every edition.
TEST_F(MainWindowTest, FirstFillByEditionRunsOnlyAfterTheSchemaRun) {
  struct Case {
    const char* view_mode;  // nullptr: no setting
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"project", {"refresh_customer_tree", "_refresh_intel_list", "_check_monthly_schedule"}},
      {"industry", {"_setup_matrix_mode_ui", "_check_monthly_schedule"}},
      {nullptr, {"_check_monthly_schedule"}},
      {"custom", {"_check_monthly_schedule"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view_mode ? c.view_mode : "none");
    CONFIG.erase("view_mode");
    if (c.view_mode) CONFIG.set("view_mode", c.view_mode);
    std::atomic<bool> schema_done{false}, release{false};
    bool early = false;
    std::vector<std::string> calls;
    MainWindowServices services;
    services.init_db = [&] {
      while (!release.load()) QThread::msleep(1);
      schema_done = true;
    };
    WindowHooks hooks;
    auto rec = [&](const char* name) {
      return [&, name] {
        early = early || !schema_done.load();
        calls.push_back(name);
      };
    };
    hooks.refresh_customer_tree = [&](const QString&) { rec("refresh_customer_tree")(); };
    hooks._refresh_intel_list = rec("_refresh_intel_list");
    hooks._setup_matrix_mode_ui = rec("_setup_matrix_mode_ui");
    hooks._check_monthly_schedule = rec("_check_monthly_schedule");
    MainWindow w(services, hooks);
    QCoreApplication::processEvents();
    EXPECT_TRUE(calls.empty());
    release = true;
    ASSERT_TRUE(test::wait_until([&] { return calls.size() == c.calls.size(); }));
    EXPECT_EQ(calls, c.calls);
    EXPECT_FALSE(early);
  }
}

// The chores of the window wait for the schema run, not for the backup behind it.
TEST_F(MainWindowTest, TheEndOfTheSchemaRunIsSignalledBeforeTheBackupStarts) {
  std::atomic<bool> release_backup{false};
  bool schema_seen = false;
  MainWindowServices services;
  services.init_db = [] {};
  services.auto_backup = [&] {
    while (!release_backup) QThread::msleep(5);
  };
  MainWindow w(services);
  QObject::connect(&w, &MainWindow::db_schema_finished, [&](bool ok, const QString&) { schema_seen = ok; });
  const bool seen = test::wait_until([&] { return schema_seen; });
  release_backup = true;
  EXPECT_TRUE(seen);
}

// Closing the window during the start-up backup: the backup is asked to stop and the close
// does not wait it out; a set-up that does not end in time is left to finish on its own.
TEST_F(MainWindowTest, ClosingDuringTheSetUpStopsTheBackupAndWaitsWithABound) {
  Timings t;
  t.db_setup_exit_wait = std::chrono::milliseconds(200);
  set_timings(t);
  struct Shared {
    std::atomic<bool> backup_running{false}, stop{false}, release_schema{false}, schema_ended{false};
  };
  auto shared = std::make_shared<Shared>();
  {
    // The backup runs until it is told to stop.
    MainWindowServices services;
    services.auto_backup = [shared] {
      shared->backup_running = true;
      while (!shared->stop) QThread::msleep(2);
    };
    services.stop_backup = [shared] { shared->stop = true; };
    MainWindow w(services);
    ASSERT_TRUE(test::wait_until([&] { return shared->backup_running.load(); }));
    w.close();
    EXPECT_TRUE(shared->stop);
    EXPECT_FALSE(w.db_setup_running() && !shared->stop);
  }
  {
    // A schema run that outlasts the bound: the window goes, the run ends later by itself.
    MainWindowServices services;
    services.init_db = [shared] {
      while (!shared->release_schema) QThread::msleep(2);
      shared->schema_ended = true;
    };
    auto w = std::make_unique<MainWindow>(services);
    w.reset();  // returns after the bound, not after the run
    EXPECT_FALSE(shared->schema_ended);
    shared->release_schema = true;
    ASSERT_TRUE(test::wait_until([&] { return shared->schema_ended.load(); }));
  }
  set_timings(Timings{});
}

}  // namespace
}  // namespace vm
