// The program's end with a job of a controller the window owns that ignores the stop: the
// window's close and the exit after it both end within the close's one bound, and the
// next start is not refused; an exit that gave up on a thread blocked on a console that
// stopped reading still ends. The exit runs in a child process, since it ends the process.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThreadPool>
#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

#include "core/log.h"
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

constexpr char CHILD[] = "VM_WINDOW_EXIT_CHILD";  // "hung", or "idle": nothing ignores the stop
constexpr int CLOSE_WAIT_MS = 1500;
// What the exit may take past the same child's idle exit beside it, besides the bound.
constexpr int MARGIN_MS = 3000;

void say(const QString& line) {
  std::printf("%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

class WindowExit : public test::RecordsDbTest {};

// The child: a window whose customer deletion waits for a write lock that a thread of
// ours never lets go (or, idle, a window with nothing running), then the program's end as
// the program runs it.
TEST_F(WindowExit, ChildRun) {
  if (qgetenv(CHILD).isEmpty()) GTEST_SKIP() << "run by the test below";
  const bool hung = qgetenv(CHILD) == "hung";
  SingleInstance instance(QDir::currentPath());
  ASSERT_EQ(instance.acquire(), SingleInstance::State::First);
  say(QStringLiteral("FOLDER ") + QDir::currentPath());
  Timings t = timings();
  t.window_close_wait = std::chrono::milliseconds(CLOSE_WAIT_MS);
  set_timings(t);
  const qint64 cid = add_customer({{"name", "王总"}});
  auto w = std::make_unique<MainWindow>();
  ASSERT_TRUE(test::wait_until([&] { return !w->db_setup_running(); }, 60000));
  if (hung) {
    std::thread([] {
      DB_WRITE_LOCK.lock();  // never let go: the deletion below waits for it, deaf to any stop
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }).detach();
    w->customer_deleter().start({cid}, false);
    ASSERT_TRUE(w->customer_deleter().busy());
  }
  w->show();
  say(QStringLiteral("CLOSING"));
  QElapsedTimer close;
  close.start();
  w->close();
  say(QStringLiteral("CLOSED %1").arg(close.elapsed()));
  say(QStringLiteral("LEFT %1").arg(w->left_running_threads().join(QLatin1Char(','))));
  if (!finish_window(std::move(w))) end_process_now(0, [&instance] { instance.release(); });
  say(QStringLiteral("NOT GIVEN UP"));
  std::fflush(stdout);
  std::_Exit(0);  // as the program ends, leaving the folder to the next start
}

// One child of the test below: its output, and the times from its close to its close's
// return and to its end.
struct ExitRun {
  QProcess child;
  QString out;
  QElapsedTimer since_close;
  qint64 exit_ms = -1;

  void start(const char* mode) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(CHILD), QString::fromLatin1(mode));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral("/proc/self/exe"), {QStringLiteral("--gtest_filter=WindowExit.ChildRun")});
  }
  // Reads what came; notes when the close began and when the child ended.
  void poll() {
    child.waitForReadyRead(10);
    out += QString::fromUtf8(child.readAllStandardOutput());
    if (!since_close.isValid() && out.contains(QStringLiteral("CLOSING\n"))) since_close.start();
    if (exit_ms < 0 && child.state() == QProcess::NotRunning) {
      out += QString::fromUtf8(child.readAllStandardOutput());
      exit_ms = since_close.isValid() ? since_close.elapsed() : 0;
    }
  }
  QString value(const QString& key) const {
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^") + key + QStringLiteral(" (.*)$"),
                                                         QRegularExpression::MultilineOption)
                                          .match(out);
    return m.hasMatch() ? m.captured(1) : QString();
  }
};

// The bound is measured against the machine: beside the child whose job ignores the stop
// runs the same child with nothing running, and what the first takes past the second is
// the bound and a margin.
TEST(WindowExitRun, AJobThatIgnoresTheStopEndsNeitherTheCloseNorTheExitPastTheBound) {
  if (!qEnvironmentVariableIsEmpty(CHILD)) GTEST_SKIP();
  ExitRun hung, idle;
  hung.start("hung");
  idle.start("idle");
  ASSERT_TRUE(hung.child.waitForStarted() && idle.child.waitForStarted());
  // Generous outer caps: a loaded machine builds the window slowly.
  ASSERT_TRUE(test::wait_until(
      [&] {
        hung.poll();
        idle.poll();
        return hung.exit_ms >= 0 && idle.exit_ms >= 0;
      },
      300000))
      << hung.out.toStdString() << idle.out.toStdString();
  for (ExitRun* r : {&hung, &idle}) {
    EXPECT_EQ(r->child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(r->child.exitCode(), 0) << r->out.toStdString();
    ASSERT_FALSE(r->value(QStringLiteral("CLOSED")).isEmpty()) << r->out.toStdString();
  }
  const qint64 close_ms = hung.value(QStringLiteral("CLOSED")).toLongLong();
  const qint64 idle_close_ms = idle.value(QStringLiteral("CLOSED")).toLongLong();
  EXPECT_GE(close_ms, CLOSE_WAIT_MS - 100);  // it did wait for the deletion, once
  EXPECT_LT(close_ms, idle_close_ms + CLOSE_WAIT_MS + MARGIN_MS);
  EXPECT_TRUE(hung.value(QStringLiteral("LEFT")).contains(QStringLiteral("CustomerDeleter"))) << hung.out.toStdString();
  EXPECT_FALSE(hung.out.contains(QStringLiteral("NOT GIVEN UP")));
  EXPECT_TRUE(idle.out.contains(QStringLiteral("NOT GIVEN UP"))) << idle.out.toStdString();
  // From the close's start to the process's end: the one bound and a margin past the
  // idle child's own end.
  EXPECT_LT(hung.exit_ms, idle.exit_ms + CLOSE_WAIT_MS + MARGIN_MS) << hung.out.toStdString();

  // The next start in either folder is not refused.
  for (ExitRun* r : {&hung, &idle}) {
    const QString folder = r->value(QStringLiteral("FOLDER"));
    ASSERT_FALSE(folder.isEmpty());
    {
      SingleInstance next(folder);
      EXPECT_EQ(next.acquire(), SingleInstance::State::First);
    }
    QFileInfo(folder).dir().removeRecursively();  // the child ended before its fixture could
  }
}

TEST(WindowExitRun, AnExitThatGaveUpEndsThoughALoggingThreadIsBlockedOnAStalledConsole) {
  GTEST_FLAG_SET(death_test_style, "fast");
  int console[2];
  ASSERT_EQ(::pipe(console), 0);  // nobody reads it
  log_flush();
  QThreadPool::globalInstance()->waitForDone();  // the child starts with none of these threads
  EXPECT_EXIT(
      {
        ::alarm(60);  // an exit that hangs ends as a failure
        ::dup2(console[1], STDOUT_FILENO);
        // A thread the exit gave up on, blocked inside the log's write to the full console.
        std::thread([] {
          for (;;) log_line(QString(70000, QLatin1Char('x')));
        }).detach();
        const int size = ::fcntl(console[0], F_GETPIPE_SZ);
        int queued = 0;
        while (::ioctl(console[0], FIONREAD, &queued) == 0 && queued < size) std::this_thread::yield();
        end_process_now(0, nullptr);
      },
      ::testing::ExitedWithCode(0), "");
  ::close(console[0]);
  ::close(console[1]);
}

}  // namespace
}  // namespace vm
