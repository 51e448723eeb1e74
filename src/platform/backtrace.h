#pragma once
// The call stack of the current thread, taken cheaply as raw return addresses and
// resolved to names only when someone wants to read it. The write lock records one
// when a thread acquires it, since another thread's stack cannot be read here.
#include <QString>
#include <vector>

namespace vm {

struct Backtrace {
  std::vector<void*> frames;  // innermost first
  bool empty() const { return frames.empty(); }
};

struct BacktraceFrame {
  QString file;      // base name of the module (no source information is shipped)
  int line = 0;      // 0: no line information
  QString function;  // demangled symbol, or "?? [+0x<module offset>]" without one
};

// The current thread's stack without this function and `skip` more callers.
Backtrace capture_backtrace(int skip = 0, int max_frames = 32);
std::vector<BacktraceFrame> resolve_backtrace(const Backtrace& bt);

// The name the program knows the calling thread by: the QThread's object name when set,
// "MainThread" for the process's first thread, else the system thread name, else
// "Thread-<id>".
QString current_thread_name();

}  // namespace vm
