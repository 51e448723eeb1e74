#include "core/log.h"

#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <algorithm>
#include <thread>

namespace vm {
namespace {

// A line waits about this long for the ones after it: well within the 100 ms it may wait.
constexpr auto kGather = std::chrono::milliseconds(50);
// A buffer this large is written at once by the thread that filled it.
constexpr std::size_t kWriteAt = 64 * 1024;

// Never destroyed: threads log until the process ends.
struct Log {
  std::mutex lines;   // the buffer, the sink, and so the order of the lines
  std::mutex output;  // writes to standard output, in the order their bytes were taken
  std::condition_variable wake;
  std::string buffer;
  LogSink sink;
  bool writer_started = false;  // in this process
  bool held = false;
};

void write_all(int fd, const char* p, std::size_t n) noexcept {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // a closed console loses the lines, never the program
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// The same within `deadline`: a console that stops reading loses the rest of the lines,
// never the caller's time. Pieces of at most PIPE_BUF bytes, each once the console can
// take it, so no write waits.
void write_bounded(int fd, const char* p, std::size_t n, std::chrono::steady_clock::time_point deadline) noexcept {
  while (n > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return;
    pollfd pfd{fd, POLLOUT, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) return;
    const ssize_t w = ::write(fd, p, std::min<std::size_t>(n, PIPE_BUF));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

Log& state() {
  static Log* s = [] {
    auto* made = new Log;
    std::atexit([] { log_flush(); });
    // A child process starts without the writer thread and must not inherit a lock.
    pthread_atfork(
        [] {
          state().output.lock();
          state().lines.lock();
        },
        [] {
          state().lines.unlock();
          state().output.unlock();
        },
        [] {
          state().writer_started = false;
          state().lines.unlock();
          state().output.unlock();
        });
    return made;
  }();
  return *s;
}

// Takes the buffer and writes it out; two takers write in the order they took. The
// writer thread leaves a held buffer alone.
void drain(Log& s, bool by_writer = false) {
  std::lock_guard<std::mutex> out(s.output);
  std::string bytes;
  {
    std::lock_guard<std::mutex> g(s.lines);
    if (by_writer && s.held) return;
    bytes.swap(s.buffer);
  }
  write_all(STDOUT_FILENO, bytes.data(), bytes.size());
}

void run_writer(Log& s) {
  pthread_setname_np(pthread_self(), "vm-log");
  std::unique_lock<std::mutex> l(s.lines);
  for (;;) {
    s.wake.wait(l, [&s] { return !s.buffer.empty() && !s.held; });
    l.unlock();
    std::this_thread::sleep_for(kGather);
    drain(s, true);
    l.lock();
  }
}

}  // namespace

void log_line(const QString& line) {
  const QByteArray bytes = line.toUtf8();
  Log& s = state();
  bool start = false, woke = false, full = false;
  {
    std::lock_guard<std::mutex> g(s.lines);
    woke = s.buffer.empty();
    s.buffer.append(bytes.constData(), static_cast<size_t>(bytes.size()));
    s.buffer.push_back('\n');
    if (s.sink) s.sink(line);
    full = s.buffer.size() >= kWriteAt && !s.held;
    if (!s.writer_started) s.writer_started = start = true;
  }
  if (start) std::thread([&s] { run_writer(s); }).detach();
  if (full) drain(s);
  else if (woke) s.wake.notify_one();
}

void log_line(const std::string& utf8_line) { log_line(QString::fromStdString(utf8_line)); }
void log_line(const char* utf8_line) { log_line(QString::fromUtf8(utf8_line)); }

void log_flush() { drain(state()); }

void log_flush_for_crash() noexcept {
  Log& s = state();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  // The crashing thread may be the one that holds a lock, a thread given up on may be
  // blocked in a write with it: wait a moment, then go on.
  std::unique_lock<std::mutex> out(s.output, std::defer_lock);
  for (int i = 0; i < 200 && !out.try_lock(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::unique_lock<std::mutex> g(s.lines, std::defer_lock);
  for (int i = 0; i < 200 && !g.try_lock(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!g.owns_lock()) return;
  std::string bytes;
  bytes.swap(s.buffer);
  g.unlock();
  write_bounded(STDOUT_FILENO, bytes.data(), bytes.size(), deadline);
}

void log_write_through(const QString& line) {
  const QByteArray bytes = line.toUtf8() + '\n';
  Log& s = state();
  std::lock_guard<std::mutex> out(s.output);
  std::string before;
  {
    std::lock_guard<std::mutex> g(s.lines);
    before.swap(s.buffer);
  }
  write_all(STDOUT_FILENO, before.data(), before.size());
  write_all(STDOUT_FILENO, bytes.constData(), static_cast<size_t>(bytes.size()));
}

void log_error_detail(const QString& text) {
  const QByteArray bytes = text.toUtf8() + '\n';
  Log& s = state();
  drain(s);
  std::lock_guard<std::mutex> out(s.output);
  write_all(STDERR_FILENO, bytes.constData(), static_cast<size_t>(bytes.size()));
}

void set_log_sink(LogSink sink) {
  Log& s = state();
  std::lock_guard<std::mutex> g(s.lines);
  s.sink = std::move(sink);
}

void _hold_log_output_for_tests(bool hold) {
  Log& s = state();
  {
    std::lock_guard<std::mutex> g(s.lines);
    s.held = hold;
  }
  s.wake.notify_one();
}

}  // namespace vm
