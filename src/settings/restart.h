#pragma once
// The program's restart after a saved setting: the window ends its work safely, the
// single-instance lock is released, the program starts itself again detached with this
// run's arguments and this process ends with status 0.
#include <QString>
#include <QStringList>
#include <functional>

namespace vm {

// The steps in the order they run. An empty step is skipped, except the last two, whose
// empty forms are the real ones (QProcess::startDetached and an immediate exit).
struct RestartSteps {
  std::function<void()> flush_snapshots;  // the queued customer snapshot files are written
  std::function<bool()> stop_workers;     // stops and waits with a bound; false: one still runs
  std::function<void()> close_database;   // skipped while a worker still runs
  std::function<void()> release_instance;
  std::function<bool(const QString& program, const QStringList& arguments)> start_detached;
  std::function<void(int code)> exit_process;
};

// The arguments of the new process: this run's argument vector without the program path.
QStringList restart_arguments(const QStringList& argv);

// Runs the steps for the running program (its file and QCoreApplication's arguments).
// A failed start is logged as "[自动重启失败] …"; the process ends all the same.
void run_restart(const RestartSteps& steps);
void run_restart(const RestartSteps& steps, const QString& program, const QStringList& argv);

}  // namespace vm
