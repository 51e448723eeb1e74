#pragma once
// The program's one end, whatever asks for it (the window's close, SIGTERM or SIGINT, the
// settings dialog's restart), all of it within the close's one bound: the window's close
// asks its work to stop and waits once, every event loop ends, what the stop posted is
// delivered (a stopped answer reaches its stream, which stores it), the work that the
// delivery started ends, the database closes, and the process ends, or starts the program
// again first.
#include <QSocketNotifier>
#include <QString>
#include <functional>
#include <memory>

namespace vm {

class MainWindow;

// Asks the program to end by that road, from any code on the GUI thread (inside a
// dialog's own event loop too): the main window closes and every event loop ends. With
// `restart`, the program starts itself again at the end of the road, unless its end had
// begun already (program_ending: the close, a quit signal or a logout came first) or a
// quit signal comes before the road's end: the program then just ends, and what was
// saved takes effect at the next start.
void end_program(bool restart = false);

// SIGTERM and SIGINT end the program as end_program does, through a pipe the event loop
// watches. Made once the application object exists; null when it could not be.
std::unique_ptr<QSocketNotifier> watch_quit_signals();

// During the program's end a box waits for no click: when the end has begun, logs what
// the box titled `title` would have told and returns true; otherwise false (show it).
bool log_instead_of_box(const QString& title, const QString& text);

// The road after the event loop has ended: finish_window, then the restart when one was
// asked and no quit signal came (run_restart: it ends the process, whose single-instance lock is held until then,
// so the new program waits for this one to end). Returns `code` when everything ended and
// no restart was asked; otherwise the process ends here (end_process_now with `release`).
int finish_program(int code, std::unique_ptr<MainWindow> window, const std::function<void()>& release);

// Asks the window's work to stop and waits once, against the deadline its close began (or
// one that begins now, when the loop ended without a close); delivers what the stop posted
// and waits, against the same deadline, for the work the delivery started (the store of a
// stopped answer); then gives the shared pool's short jobs (the clock request, the start's
// reads) and the screenshot readers, which read the settings, what is left of that
// deadline, at most `exit_pool_wait`. When all of it ended, the window goes, the database
// closes, and true. Otherwise nothing waits again: the window, with every owner of the
// work given up on and its pool, is kept until the process ends, the database stays open,
// and false. `window` may be null (no window was built). From its start on, an event loop
// of this thread ends at once (a dialog shows and closes): nothing after it waits for a
// user.
bool finish_window(std::unique_ptr<MainWindow> window);

// Ends the process at once with `code`, for an exit that gave up on work still running:
// `release` first (the single-instance lock), then the log is written out within its
// bound; no destructor of a static runs under that work's feet. The database stays as its
// last commit left it.
[[noreturn]] void end_process_now(int code, const std::function<void()>& release);

}  // namespace vm
