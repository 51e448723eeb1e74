#pragma once
// The program's end after its event loop, all of it within the close's one bound.
#include <functional>
#include <memory>

namespace vm {

class MainWindow;

// Asks the window's work to stop and waits once, against the deadline its close began (or
// one that begins now, when the loop ended without a close); then gives the shared pool's
// short jobs (the clock request) and the screenshot readers, which read the settings,
// what is left of that deadline, at most `exit_pool_wait`. When all of it ended, the
// window goes, the database closes, and true. Otherwise nothing waits again: the window,
// with every owner of the work given up on and its pool, is kept until the process ends,
// the database stays open, and false. `window` may be null (no window was built).
bool finish_window(std::unique_ptr<MainWindow> window);

// Ends the process at once with `code`, for an exit that gave up on work still running:
// `release` first (the single-instance lock), then the log is written out; no destructor
// of a static runs under that work's feet. The database stays as its last commit left it.
[[noreturn]] void end_process_now(int code, const std::function<void()>& release);

}  // namespace vm
