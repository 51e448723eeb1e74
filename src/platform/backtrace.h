#pragma once
// Call stacks taken cheaply as raw return addresses and resolved to names only when
// someone wants to read them: the current thread's, or another thread's of this process
// (the write lock reads its holder's when a wait grows long).
#include <QString>
#include <pthread.h>

#include <chrono>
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

// Another thread's stack where it runs now, innermost first: the thread takes it itself
// in a signal handler. Empty when the thread does not answer within `wait` (blocked
// signals) or is the caller. `thread` must still run.
struct ThreadRef {
  pthread_t handle{};
  long tid = 0;  // the kernel's id, so an answer from another thread is never taken
};
ThreadRef current_thread_ref();
Backtrace capture_thread_backtrace(const ThreadRef& thread, int max_frames = 32,
                                   std::chrono::milliseconds wait = std::chrono::milliseconds(200));

// The name the program knows the calling thread by: the QThread's object name when set,
// "MainThread" for the process's first thread, else the system thread name, else
// "Thread-<id>".
QString current_thread_name();

}  // namespace vm
