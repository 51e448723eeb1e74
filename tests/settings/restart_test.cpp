// The restart after a saved setting: the order of its steps and the new process's arguments.
#include <QStringList>
#include <gtest/gtest.h>
#include <stdexcept>

#include "settings/restart.h"
#include "support/log_capture.h"

namespace vm {
namespace {

struct Recorder {
  QStringList seen;
  QString program;
  QStringList args;
  int code = -1;

  RestartSteps steps(bool workers_end = true, bool start_ok = true) {
    RestartSteps s;
    s.flush_snapshots = [this] { seen << "flush"; };
    s.stop_workers = [this, workers_end] {
      seen << "stop";
      return workers_end;
    };
    s.close_database = [this] { seen << "close_db"; };
    s.release_instance = [this] { seen << "release"; };
    s.start_detached = [this, start_ok](const QString& p, const QStringList& a) {
      seen << "start";
      program = p;
      args = a;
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

TEST(RestartTest, StepsRunInOrderAndTheProgramPathIsNotPassedAgain) {
  Recorder r;
  run_restart(r.steps(), QStringLiteral("/opt/velmoran/velmoran"),
              {QStringLiteral("/opt/velmoran/velmoran"), QStringLiteral("--lang"), QStringLiteral("zh")});
  EXPECT_EQ(r.seen, (QStringList{"flush", "stop", "close_db", "release", "start", "exit"}));
  EXPECT_EQ(r.program, QStringLiteral("/opt/velmoran/velmoran"));
  EXPECT_EQ(r.args, (QStringList{"--lang", "zh"}));
  EXPECT_EQ(r.code, 0);

  // A restarted program restarted again still gets only its own arguments.
  Recorder again;
  run_restart(again.steps(), r.program, QStringList{r.program} + r.args);
  EXPECT_EQ(again.args, (QStringList{"--lang", "zh"}));
}

TEST(RestartTest, AWorkerStillRunningKeepsTheDatabaseOpenAndAFailedStartIsLogged) {
  test::LogCapture log;
  Recorder r;
  run_restart(r.steps(/*workers_end=*/false, /*start_ok=*/false), QStringLiteral("/bin/vm"), {QStringLiteral("/bin/vm")});
  EXPECT_EQ(r.seen, (QStringList{"flush", "stop", "release", "start", "exit"}));
  EXPECT_TRUE(log.contains(QStringLiteral("[自动重启失败] exec failed")));
  EXPECT_EQ(r.code, 0);
}

}  // namespace
}  // namespace vm
