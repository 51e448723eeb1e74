// The main window shell: its welcome page and the database set-up in the background.
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <mutex>

#include "core/config_store.h"
#include <unistd.h>

#include "chat/chat_view.h"
#include "window/main_window.h"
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
  QObject::connect(w.chat_area, &QWebEngineView::loadFinished, [&](bool ok) { loaded = ok; });
  EXPECT_FALSE(w.isVisible());
  ASSERT_TRUE(test::wait_until([&] { return finished && loaded; }, 20000));
  EXPECT_TRUE(schema_ok);
  EXPECT_TRUE(off_gui);
  EXPECT_EQ(calls, (std::vector<std::string>{"init_db", "auto_backup"}));
  EXPECT_EQ(log.count(QStringLiteral("[启动] 数据库及基础字典后台初始化完成！")), 1);
  EXPECT_TRUE(w._organizer_name.isEmpty());
  EXPECT_EQ(w._enrich_timer, nullptr);
}

TEST_F(MainWindowTest, AFailedSchemaRunIsLoggedAndSkipsTheBackupButTheFirstFillStillRuns) {
  CONFIG.set("view_mode", "project");
  test::LogCapture log;
  bool backup = false, finished = false, schema_ok = true, filled = false;
  MainWindowServices services;
  services.init_db = [] { throw std::runtime_error("disk I/O error"); };
  services.auto_backup = [&] { backup = true; };
  WindowHooks hooks;
  hooks._check_monthly_schedule = [&] { filled = true; };
  MainWindow w(services, hooks);
  QObject::connect(&w, &MainWindow::db_setup_finished, [&](bool ok) {
    finished = true;
    schema_ok = ok;
  });
  ASSERT_TRUE(test::wait_until([&] { return finished && filled; }));
  EXPECT_FALSE(schema_ok);
  EXPECT_FALSE(backup);
  EXPECT_TRUE(log.contains(QStringLiteral("[启动异常] 后台初始化失败：disk I/O error"))) << log.lines().join('\n').toStdString();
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

}  // namespace
}  // namespace vm
