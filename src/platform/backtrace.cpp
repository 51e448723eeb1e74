#include "platform/backtrace.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <semaphore.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace vm {

Backtrace capture_backtrace(int skip, int max_frames) {
  Backtrace bt;
  const int want = max_frames + skip + 1;
  bt.frames.resize(static_cast<size_t>(want));
  const int n = ::backtrace(bt.frames.data(), want);
  const int drop = std::min(n, skip + 1);
  bt.frames.erase(bt.frames.begin(), bt.frames.begin() + drop);
  bt.frames.resize(static_cast<size_t>(n - drop));
  return bt;
}

std::vector<BacktraceFrame> resolve_backtrace(const Backtrace& bt) {
  std::vector<BacktraceFrame> out;
  out.reserve(bt.frames.size());
  for (void* addr : bt.frames) {
    BacktraceFrame f;
    f.function = QStringLiteral("??");
    Dl_info info{};
    // A return address points after the call; one byte back lies inside the caller.
    void* probe = static_cast<char*>(addr) - 1;
    if (dladdr(probe, &info) != 0) {
      if (info.dli_fname) f.file = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName();
      if (info.dli_sname) {
        int status = 0;
        char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        f.function = QString::fromLocal8Bit(status == 0 && demangled ? demangled : info.dli_sname);
        std::free(demangled);
      } else if (info.dli_fbase) {
        // No exported symbol: the module offset, which addr2line resolves.
        const auto off = reinterpret_cast<quintptr>(probe) - reinterpret_cast<quintptr>(info.dli_fbase);
        f.function = QStringLiteral("?? [+0x%1]").arg(off, 0, 16);
      }
    }
    if (f.file.isEmpty()) f.file = QStringLiteral("??");
    out.push_back(std::move(f));
  }
  return out;
}

namespace {

// One request at a time: the asking thread fills it and signals the target, whose
// handler writes the frames and posts the semaphore.
enum : int { kIdle = 0, kAsked = 1, kWriting = 2, kDone = 3 };
constexpr int kMaxFrames = 128;
struct StackRequest {
  std::mutex ask;  // held by the asking thread for the whole request
  std::atomic<int> state{kIdle};
  std::atomic<long> tid{0};
  void* frames[kMaxFrames];
  int count = 0;
  sem_t answered;
};
StackRequest& request() {
  static StackRequest r;
  return r;
}

long own_tid() {
  thread_local const long tid = static_cast<long>(::syscall(SYS_gettid));
  return tid;
}

void on_stack_signal(int) {
  const int saved = errno;
  StackRequest& r = request();
  int asked = kAsked;
  if (r.tid.load() == static_cast<long>(::syscall(SYS_gettid)) && r.state.compare_exchange_strong(asked, kWriting)) {
    r.count = ::backtrace(r.frames, kMaxFrames);
    r.state.store(kDone);
    ::sem_post(&r.answered);
  }
  errno = saved;
}

int stack_signal() { return SIGRTMIN + 5; }

void install_stack_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    ::sem_init(&request().answered, 0, 0);
    // The first backtrace() loads the unwinder, which allocates: never in the handler.
    void* warm[4];
    ::backtrace(warm, 4);
    struct sigaction sa = {};
    sa.sa_handler = on_stack_signal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    ::sigaction(stack_signal(), &sa, nullptr);
  });
}

// The fallback name of the calling thread, worked out once.
QString fallback_thread_name() {
  const long tid = static_cast<long>(::syscall(SYS_gettid));
  if (tid == static_cast<long>(::getpid())) return QStringLiteral("MainThread");
  char own[32] = {0};
  pthread_getname_np(pthread_self(), own, sizeof own);
  // New threads inherit the process name; that is no name of their own.
  static const QByteArray process_name = [] {
    QFile comm(QStringLiteral("/proc/self/comm"));
    return comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
  }();
  if (own[0] != '\0' && process_name != QByteArray(own)) return QString::fromLocal8Bit(own);
  return QStringLiteral("Thread-%1").arg(tid);
}
}  // namespace

ThreadRef current_thread_ref() { return {pthread_self(), own_tid()}; }

Backtrace capture_thread_backtrace(const ThreadRef& thread, int max_frames, std::chrono::milliseconds wait) {
  Backtrace bt;
  if (thread.tid == 0 || thread.tid == own_tid()) return bt;
  install_stack_handler();
  StackRequest& r = request();
  std::lock_guard<std::mutex> g(r.ask);
  while (::sem_trywait(&r.answered) == 0) {
  }
  r.tid.store(thread.tid);
  r.state.store(kAsked);
  if (::pthread_kill(thread.handle, stack_signal()) == 0) {
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count() + until.tv_nsec;
    until.tv_sec += static_cast<time_t>(ns / 1000000000);
    until.tv_nsec = static_cast<long>(ns % 1000000000);
    while (::sem_timedwait(&r.answered, &until) != 0 && errno == EINTR) {
    }
  }
  int asked = kAsked;
  // No answer in time: take the request back, unless the handler has begun to write.
  if (!r.state.compare_exchange_strong(asked, kIdle)) {
    while (r.state.load() != kDone) std::this_thread::yield();
    // The frames: drop the handler and the signal trampoline.
    const int skip = std::min(r.count, 2);
    const int n = std::min(r.count - skip, max_frames);
    bt.frames.assign(r.frames + skip, r.frames + skip + n);
  }
  r.tid.store(0);
  r.state.store(kIdle);
  return bt;
}

QString current_thread_name() {
  if (QThread* t = QThread::currentThread()) {
    QString n = t->objectName();
    if (!n.isEmpty()) return n;
  }
  thread_local const QString fallback = fallback_thread_name();
  return fallback;
}

}  // namespace vm
