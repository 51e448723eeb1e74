#include "settings/restart.h"

#include <QCoreApplication>
#include <QProcess>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "core/error_text.h"
#include "core/log.h"

namespace vm {

QStringList restart_arguments(const QStringList& argv) { return argv.mid(1); }

void run_restart(const RestartSteps& steps) {
  run_restart(steps, QCoreApplication::applicationFilePath(), QCoreApplication::arguments());
}

void run_restart(const RestartSteps& steps, const QString& program, const QStringList& argv) {
  if (steps.flush_snapshots) steps.flush_snapshots();
  const bool stopped = steps.stop_workers ? steps.stop_workers() : true;
  // A worker still inside a write keeps its connection: the journal then finishes the
  // file when the next start opens it.
  if (stopped) {
    if (steps.close_database) steps.close_database();
  } else {
    log_line(QStringLiteral("[自动重启] 仍有线程在运行，数据库连接保持打开直到进程结束"));
  }
  if (steps.release_instance) steps.release_instance();
  try {
    const QStringList args = restart_arguments(argv);
    const bool started = steps.start_detached ? steps.start_detached(program, args)
                                              : QProcess::startDetached(program, args);
    if (!started) log_line(QStringLiteral("[自动重启失败] 无法启动 ") + program);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[自动重启失败] ") + error_text(e));
  }
  if (steps.exit_process) {
    steps.exit_process(0);
    return;
  }
  // Everything that must outlive the process has been written: end without running the
  // destructors of objects other threads may still use.
  log_flush();
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace vm
