// The main window shell: its welcome page and the database set-up in the background.
#include <QThread>
#include <gtest/gtest.h>
#include <mutex>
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

TEST_F(MainWindowTest, AFailedSchemaRunIsLoggedAndTheBackupStillRuns) {
  test::LogCapture log;
  bool backup = false, finished = false, schema_ok = true;
  MainWindowServices services;
  services.init_db = [] { throw std::runtime_error("disk I/O error"); };
  services.auto_backup = [&] { backup = true; };
  MainWindow w(services);
  QObject::connect(&w, &MainWindow::db_setup_finished, [&](bool ok) {
    finished = true;
    schema_ok = ok;
  });
  ASSERT_TRUE(test::wait_until([&] { return finished; }));
  EXPECT_FALSE(schema_ok);
  EXPECT_TRUE(backup);
  EXPECT_TRUE(log.contains(QStringLiteral("[启动异常] 后台初始化失败：disk I/O error"))) << log.lines().join('\n').toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("[启动] 数据库及基础字典后台初始化完成！")));
}

}  // namespace
}  // namespace vm
