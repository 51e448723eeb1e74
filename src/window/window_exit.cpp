#include "window/window_exit.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

#include "ai/vision_race.h"
#include "core/log.h"
#include "core/stop_registry.h"
#include "core/timings.h"
#include "db/db_pool.h"
#include "settings/restart.h"
#include "window/main_window.h"

namespace vm {
namespace {

// The pipe between the signal handler and the event loop.
int g_signal_pipe[2] = {-1, -1};
// The end goes on with a restart.
std::atomic<bool> g_restart{false};
// A quit signal came: the end is never a restart then. Lock-free, set in the handler.
std::atomic<bool> g_quit_signalled{false};

void log_no_restart() { log_line(QStringLiteral("[自动重启] 程序正在退出，不再重启；已保存的设置在下次启动时生效")); }

void on_quit_signal(int) {
  g_quit_signalled = true;
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_signal_pipe[1], &c, 1);
}

}  // namespace

void end_program(bool restart) {
  if (restart && program_ending()) {
    log_no_restart();
  } else if (restart) {
    g_restart = true;
  }
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* main = qobject_cast<MainWindow*>(w)) main->close();
  // exit, not quit: it also ends the loop of a dialog that is open.
  QCoreApplication::exit(0);
}

std::unique_ptr<QSocketNotifier> watch_quit_signals() {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signal_pipe) != 0) return nullptr;
  auto notifier = std::make_unique<QSocketNotifier>(g_signal_pipe[0], QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated, [] {
    char c;
    [[maybe_unused]] const ssize_t n = ::read(g_signal_pipe[0], &c, 1);
    end_program();
  });
  struct sigaction sa = {};
  sa.sa_handler = on_quit_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  return notifier;
}

int finish_program(int code, std::unique_ptr<MainWindow> window, const std::function<void()>& release) {
  const bool ended = finish_window(std::move(window));
  if (g_restart && g_quit_signalled) {
    log_no_restart();
  } else if (g_restart) {
    // The lock stays ours until the process has ended: the new program waits for it.
    RestartSteps steps;
    steps.exit_process = [](int exit_code) { end_process_now(exit_code, nullptr); };
    run_restart(steps, ended);
  }
  if (!ended) end_process_now(code, release);
  return code;
}

bool finish_window(std::unique_ptr<MainWindow> window) {
  // The loops are told to end: a dialog that a delivered event opens waits for no click.
  QCoreApplication::exit(0);
  bool ended = true;
  QDeadlineTimer deadline(timings().exit_pool_wait);
  if (window) {
    window->stop_and_wait_for_threads();
    // What the stop posted reaches its slots now (a stopped writer's end, whose answer is
    // then stored by a job), and the work they started is asked and waited for in turn.
    QCoreApplication::sendPostedEvents();
    window->stop_and_wait_for_threads();
    ended = !window->threads_left_running();
    if (window->close_deadline().deadline() < deadline.deadline()) deadline = window->close_deadline();
  }
  ended = QThreadPool::globalInstance()->waitForDone(remaining_ms(deadline)) && ended;
  ended = wait_for_vision_engines(std::chrono::milliseconds(remaining_ms(deadline))) && ended;
  if (!ended) {
    (void)window.release();
    log_line(QStringLiteral("[退出] 仍有线程在运行，数据库连接保持打开直到进程结束"));
    return false;
  }
  window.reset();
  _db_pool_close_all();
  return true;
}

bool log_instead_of_box(const QString& title, const QString& text) {
  if (!program_ending()) return false;
  log_line(QStringLiteral("[退出] 程序正在退出，未显示提示「") + title + QStringLiteral("」：") +
           QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
  return true;
}

void end_process_now(int code, const std::function<void()>& release) {
  if (release) release();
  // Bounded: a thread given up on may be blocked on a console that stopped reading, with
  // the log's lock. Standard output carries nothing but the log.
  log_flush_for_crash();
  std::_Exit(code);
}

}  // namespace vm
