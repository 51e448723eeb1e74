// The program's end with a job of a controller the window owns that ignores the stop: the
// window's close and the exit after it both end within the close's one bound, and the
// next start is not refused. The exit runs in a child process (this test program again),
// since it ends the process.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <cstdio>
#include <thread>

#include "core/timings.h"
#include "db/write_lock.h"
#include "deletion/customer_deleter.h"
#include "platform/single_instance.h"
#include "records/records_fixture.h"
#include "support/modal_helpers.h"
#include "window/main_window.h"
#include "window/window_exit.h"

namespace vm {
namespace {

constexpr char CHILD[] = "VM_WINDOW_EXIT_CHILD";
constexpr int CLOSE_WAIT_MS = 1500;
// The fixed part of the exit around the close's bound: building nothing, waiting nothing.
constexpr int MARGIN_MS = 3000;

void say(const QString& line) {
  std::printf("%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

class WindowExit : public test::RecordsDbTest {};

// The child: a window whose customer deletion waits for a write lock that a thread of
// ours never lets go, then the program's end as the program runs it.
TEST_F(WindowExit, ChildRun) {
  if (qgetenv(CHILD).isEmpty()) GTEST_SKIP() << "run by the test below";
  SingleInstance instance(QDir::currentPath());
  ASSERT_EQ(instance.acquire(), SingleInstance::State::First);
  say(QStringLiteral("FOLDER ") + QDir::currentPath());
  Timings t = timings();
  t.window_close_wait = std::chrono::milliseconds(CLOSE_WAIT_MS);
  set_timings(t);
  const qint64 cid = add_customer({{"name", "王总"}});
  auto w = std::make_unique<MainWindow>();
  ASSERT_TRUE(test::wait_until([&] { return !w->db_setup_running(); }, 60000));
  std::thread([] {
    DB_WRITE_LOCK.lock();  // never let go: the deletion below waits for it, deaf to any stop
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }).detach();
  w->customer_deleter().start({cid}, false);
  ASSERT_TRUE(w->customer_deleter().busy());
  w->show();
  say(QStringLiteral("CLOSING"));
  QElapsedTimer close;
  close.start();
  w->close();
  say(QStringLiteral("CLOSED %1").arg(close.elapsed()));
  say(QStringLiteral("LEFT %1").arg(w->left_running_threads().join(QLatin1Char(','))));
  if (!finish_window(std::move(w))) end_process_now(0, [&instance] { instance.release(); });
  say(QStringLiteral("NOT GIVEN UP"));
}

TEST(WindowExitRun, AJobThatIgnoresTheStopEndsNeitherTheCloseNorTheExitPastTheBound) {
  if (!qEnvironmentVariableIsEmpty(CHILD)) GTEST_SKIP();
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(CHILD), QStringLiteral("1"));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QStringLiteral("/proc/self/exe"), {QStringLiteral("--gtest_filter=WindowExit.ChildRun")});
  ASSERT_TRUE(child.waitForStarted());
  QString out;
  QElapsedTimer since_close;
  // Generous outer caps: a loaded machine builds the window slowly.
  ASSERT_TRUE(test::wait_until(
      [&] {
        child.waitForReadyRead(50);
        out += QString::fromUtf8(child.readAllStandardOutput());
        return out.contains(QStringLiteral("CLOSING\n")) || child.state() == QProcess::NotRunning;
      },
      180000))
      << out.toStdString();
  since_close.start();
  ASSERT_TRUE(child.waitForFinished(120000)) << out.toStdString();
  const qint64 exit_ms = since_close.elapsed();
  out += QString::fromUtf8(child.readAllStandardOutput());
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0) << out.toStdString();

  const auto value = [&out](const QString& key) {
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^") + key + QStringLiteral(" (.*)$"),
                                                         QRegularExpression::MultilineOption)
                                          .match(out);
    return m.hasMatch() ? m.captured(1) : QString();
  };
  ASSERT_FALSE(value(QStringLiteral("CLOSED")).isEmpty()) << out.toStdString();
  const qint64 close_ms = value(QStringLiteral("CLOSED")).toLongLong();
  EXPECT_GE(close_ms, CLOSE_WAIT_MS - 100);  // it did wait for the deletion, once
  EXPECT_LT(close_ms, CLOSE_WAIT_MS + MARGIN_MS);
  EXPECT_TRUE(value(QStringLiteral("LEFT")).contains(QStringLiteral("CustomerDeleter"))) << out.toStdString();
  EXPECT_FALSE(out.contains(QStringLiteral("NOT GIVEN UP")));
  // From the close's start to the process's end: the one bound and a fixed margin.
  EXPECT_LT(exit_ms, CLOSE_WAIT_MS + MARGIN_MS) << out.toStdString();

  // The next start in that folder is not refused.
  const QString folder = value(QStringLiteral("FOLDER"));
  ASSERT_FALSE(folder.isEmpty());
  {
    SingleInstance next(folder);
    EXPECT_EQ(next.acquire(), SingleInstance::State::First);
  }
  QDir(folder).removeRecursively();  // the child ended before its fixture could
}

}  // namespace
}  // namespace vm
