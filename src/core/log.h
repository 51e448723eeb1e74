#pragma once
// The program's log: one UTF-8 line on standard output per call. The lines of every
// thread go whole into one buffer, in the order the calls reached it, and from there to
// standard output within 100 ms (at once when the buffer grows large), before a report
// on standard error, at a normal exit and from the crash handler: a line costs a copy,
// not a write to the console.
#include <QString>
#include <functional>
#include <string>

namespace vm {

void log_line(const QString& line);
void log_line(const std::string& utf8_line);
void log_line(const char* utf8_line);

// Full diagnostics (type, message, where) go to standard error, after the lines logged
// before them have reached standard output.
void log_error_detail(const QString& text);

// Writes what is buffered to standard output now.
void log_flush();
// The same within about a second, for the crash handler and for an exit that gave up on
// threads: never waits long for a lock that the crashing thread, or a thread blocked on a
// console that stopped reading, may hold, nor for such a console; writes with the system
// call alone.
void log_flush_for_crash() noexcept;
// A line that is not the program's own (Qt's messages): straight to standard output,
// after the lines before it, past the sink.
void log_write_through(const QString& line);

// Tests observe the log through one sink, which hears every line as it is logged;
// nullptr removes it.
using LogSink = std::function<void(const QString&)>;
void set_log_sink(LogSink sink);

// Tests: keeps the buffer from being written out but by log_flush (and the crash path).
void _hold_log_output_for_tests(bool hold);

}  // namespace vm
