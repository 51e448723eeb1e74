#include "window/window_exit.h"

#include <QDeadlineTimer>
#include <QThreadPool>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "ai/vision_race.h"
#include "core/log.h"
#include "core/stop_registry.h"
#include "core/timings.h"
#include "db/db_pool.h"
#include "window/main_window.h"

namespace vm {

bool finish_window(std::unique_ptr<MainWindow> window) {
  bool ended = true;
  QDeadlineTimer deadline(timings().exit_pool_wait);
  if (window) {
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

void end_process_now(int code, const std::function<void()>& release) {
  if (release) release();
  log_flush();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace vm
