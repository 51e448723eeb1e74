#pragma once
// The program's restart after a saved setting. It runs at the end of the program's one end
// road (window/window_exit.h), once the old program has stored what it had and let go of
// the database: the program starts itself again detached with this run's arguments and
// this process ends with status 0. The new program waits for this process's
// single-instance lock, which the old one holds until it has ended, before it opens
// anything, so two programs never use one database.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/single_instance.h"

namespace vm {

// The two steps in the order they run; their empty forms are the real ones
// (QProcess::startDetached with the given environment, and an immediate exit).
struct RestartSteps {
  std::function<bool(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)>
      start_detached;
  std::function<void(int code)> exit_process;
};

// Marks a start by the restart in the new program's environment; names the old process.
inline constexpr char RESTART_OF_ENV[] = "VM_RESTART_OF";

// The arguments of the new process: this run's argument vector without the program path.
QStringList restart_arguments(const QStringList& argv);

// Starts the new program (its file and QCoreApplication's arguments) and ends this process.
// `database_closed` false: work was given up on and keeps its connections until this
// process ends, which is logged. A failed start is logged as "[自动重启失败] …"; the
// process ends all the same.
void run_restart(const RestartSteps& steps, bool database_closed);
void run_restart(const RestartSteps& steps, bool database_closed, const QString& program, const QStringList& argv);

// The single-instance lock of a start. A start by the restart waits, at most
// `restart_lock_wait`, for the old process to end; the mark is taken out of the
// environment here, so neither the program's own children nor its next start inherit it.
// Any other start tries once.
SingleInstance::State acquire_start_lock(SingleInstance& lock);

}  // namespace vm
