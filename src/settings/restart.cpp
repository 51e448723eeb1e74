/*
 * Hands over from a running program to its successor and covers both ends of it. run_restart
 * starts the new process with a mark in its environment and then ends this one;
 * acquire_start_lock, in the new process, reads that mark to decide whether to wait for the lock.
 */
#include "settings/restart.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <cstdlib>
#include <exception>

#include "core/error_text.h"
#include "core/log.h"
#include "core/timings.h"

namespace vm {

// mid(1) gives an empty list for an empty vector too.
QStringList restart_arguments(const QStringList& argv) { return argv.mid(1); }

void run_restart(const RestartSteps& steps, bool database_closed) {
  run_restart(steps, database_closed, QCoreApplication::applicationFilePath(), QCoreApplication::arguments());
}

void run_restart(const RestartSteps& steps, bool database_closed, const QString& program, const QStringList& argv) {
  if (!database_closed) log_line(QStringLiteral("[自动重启] 仍有线程在运行，数据库连接保持打开直到进程结束"));
  try {
    const QStringList args = restart_arguments(argv);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The mark goes into a copy of the environment, so this process never carries it.
    env.insert(QString::fromLatin1(RESTART_OF_ENV), QString::number(QCoreApplication::applicationPid()));
    bool started = false;
    if (steps.start_detached) {
      started = steps.start_detached(program, args, env);
    } else {
      QProcess p;
      p.setProgram(program);
      p.setArguments(args);
      p.setProcessEnvironment(env);
      started = p.startDetached();
    }
    if (!started) log_line(QStringLiteral("[自动重启失败] 无法启动 ") + program);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[自动重启失败] ") + error_text(e));
  }
  if (steps.exit_process) {
    steps.exit_process(0);
    return;
  }
  log_flush_for_crash();
  // Skips static destructors and exit handlers, hence the log flush just before.
  std::_Exit(0);
}

SingleInstance::State acquire_start_lock(SingleInstance& lock) {
  // Read before the unset below erases it.
  const bool restarted = !qEnvironmentVariableIsEmpty(RESTART_OF_ENV);
  qunsetenv(RESTART_OF_ENV);
  SingleInstance::State state = lock.acquire();
  // The old process holds the lock until it has ended, within its close's bound; the
  // lock tells of that only when it is tried.
  const QDeadlineTimer deadline(restarted ? timings().restart_lock_wait.count() : 0);
  // Without the mark the deadline is zero and has already expired, so the loop body never runs.
  while (state == SingleInstance::State::AlreadyRuns && !deadline.hasExpired()) {
    QThread::msleep(50);
    state = lock.acquire();
  }
  return state;
}

}  // namespace vm
