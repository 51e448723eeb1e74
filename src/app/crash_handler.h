#pragma once
// The handler of uncaught errors and the filter of Qt's own messages.
//
// Every error that no code catches reaches global_exception_handler: errors that leave
// the start-up (caught in the main block), errors that leave a slot, a timer or another
// event handler (VmApplication::notify) and errors that leave a worker thread (the
// terminate handler, which then ends the process with status 1). The handler appends a
// masked report to "crash_log.txt", shows its end in an error box and writes the full
// report to standard error.
#include <QApplication>
#include <QString>
#include <exception>
#include <functional>

namespace vm {

// Masks mobile numbers, identity numbers, company names and API keys; cuts at 4000
// characters. Never fails.
QString _sanitize_crash_text(const QString& _t);

// Replaces "Bearer <token>" and "sk-..." keys by "***" (the full report on standard
// error goes through this too).
QString mask_api_keys(const QString& text);

// The box's text for a masked report: the fixed lead and its last 300 characters.
QString crash_box_text(const QString& masked_report);

// One uncaught error. `trace` is the call stack as far as it is known.
void global_exception_handler(const QString& exc_type, const QString& exc_value, const QString& trace,
                              bool keyboard_interrupt = false);
// The same for the exception being handled (inside a catch block).
void handle_current_exception();

// The full report: the stack, then "<kind>: <message>".
QString crash_report(const QString& exc_type, const QString& exc_value, const QString& trace);
// The calling thread's stack, innermost first.
QString current_stack_text(int skip = 1);

// Installs the terminate handler (errors leaving worker threads).
void install_crash_handler();

// Qt's message handler: drops texts with "setPointSize", prints the others bare.
void _qt_msg_filter(QtMsgType mode, const QMessageLogContext& ctx, const QString& msg);

// Tests: replace the error box (title, text); nullptr restores the system box.
using CrashBox = std::function<void(const QString& title, const QString& text)>;
void set_crash_box(CrashBox box);

// Runs one event delivery; an error it throws is reported and the delivery counts as
// not handled.
bool deliver_guarded(const std::function<bool()>& deliver);

// The application object: an error thrown by an event handler or a slot is reported
// and the event loop goes on.
class VmApplication : public QApplication {
  Q_OBJECT
 public:
  VmApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace vm
