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

#include <algorithm>
#include <cstdlib>
#include <cstring>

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

QString current_thread_name() {
  if (QThread* t = QThread::currentThread()) {
    QString n = t->objectName();
    if (!n.isEmpty()) return n;
  }
  thread_local const QString fallback = fallback_thread_name();
  return fallback;
}

}  // namespace vm
