// The restart after a saved setting: the new process's arguments and the mark of a start by
// the restart, which waits for the old process's lock instead of being refused.
#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>
#include <memory>
#include <thread>

#include "core/timings.h"
#include "settings/restart.h"
#include "support/log_capture.h"

namespace vm {
namespace {

struct Recorder {
  QStringList seen;
  QString program;
  QStringList args;
  QProcessEnvironment env;
  int code = -1;

  RestartSteps steps(bool start_ok = true) {
    RestartSteps s;
    s.start_detached = [this, start_ok](const QString& p, const QStringList& a, const QProcessEnvironment& e) {
      seen << "start";
      program = p;
      args = a;
      env = e;
      if (!start_ok) throw std::runtime_error("exec failed");
      return true;
    };
    s.exit_process = [this](int c) {
      seen << "exit";
      code = c;
    };
    return s;
  }
};

TEST(RestartTest, TheNewProgramGetsTheArgumentsWithoutTheProgramPathAndTheMarkOfThisProcess) {
  Recorder r;
  run_restart(r.steps(), true, QStringLiteral("/opt/velmoran/velmoran"),
              {QStringLiteral("/opt/velmoran/velmoran"), QStringLiteral("--lang"), QStringLiteral("zh")});
  EXPECT_EQ(r.seen, (QStringList{"start", "exit"}));
  EXPECT_EQ(r.program, QStringLiteral("/opt/velmoran/velmoran"));
  EXPECT_EQ(r.args, (QStringList{"--lang", "zh"}));
  EXPECT_EQ(r.env.value(QString::fromLatin1(RESTART_OF_ENV)), QString::number(QCoreApplication::applicationPid()));
  EXPECT_EQ(r.code, 0);

  // A restarted program restarted again still gets only its own arguments.
  Recorder again;
  run_restart(again.steps(), true, r.program, QStringList{r.program} + r.args);
  EXPECT_EQ(again.args, (QStringList{"--lang", "zh"}));
}

TEST(RestartTest, WorkGivenUpOnAndAFailedStartAreLoggedAndTheProcessEndsAllTheSame) {
  test::LogCapture log;
  Recorder r;
  run_restart(r.steps(/*start_ok=*/false), false, QStringLiteral("/bin/vm"), {QStringLiteral("/bin/vm")});
  EXPECT_EQ(r.seen, (QStringList{"start", "exit"}));
  EXPECT_TRUE(log.contains(QStringLiteral("[自动重启] 仍有线程在运行，数据库连接保持打开直到进程结束")));
  EXPECT_TRUE(log.contains(QStringLiteral("[自动重启失败] exec failed")));
  EXPECT_EQ(r.code, 0);
}

// A start by hand is refused at once while the old program holds its lock; a start by the
// restart waits for it, takes it whenever the old program lets go during that wait, gives
// up when it never does, and leaves the mark behind either way.
TEST(RestartTest, AStartByTheRestartWaitsForTheOldProgramsLock) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  auto old = std::make_unique<SingleInstance>(dir.path());
  ASSERT_EQ(old->acquire(), SingleInstance::State::First);

  SingleInstance by_hand(dir.path());
  EXPECT_EQ(acquire_start_lock(by_hand), SingleInstance::State::AlreadyRuns);

  Timings t = timings();
  t.restart_lock_wait = std::chrono::milliseconds(100);
  set_timings(t);
  qputenv(RESTART_OF_ENV, "12345");
  SingleInstance gave_up(dir.path());
  EXPECT_EQ(acquire_start_lock(gave_up), SingleInstance::State::AlreadyRuns);
  EXPECT_FALSE(qEnvironmentVariableIsSet(RESTART_OF_ENV));

  t.restart_lock_wait = std::chrono::minutes(2);
  set_timings(t);
  qputenv(RESTART_OF_ENV, "12345");
  std::thread ends([&old] { old.reset(); });
  SingleInstance restarted(dir.path());
  EXPECT_EQ(acquire_start_lock(restarted), SingleInstance::State::First);
  ends.join();
  EXPECT_FALSE(qEnvironmentVariableIsSet(RESTART_OF_ENV));
  set_timings(Timings{});
}

}  // namespace
}  // namespace vm
