#pragma once
// The program's log: one UTF-8 line on standard output, flushed at once.
// Lines written from several threads never interleave.
#include <QString>
#include <functional>
#include <string>

namespace vm {

void log_line(const QString& line);
void log_line(const std::string& utf8_line);
void log_line(const char* utf8_line);

// Full diagnostics (type, message, where) go to standard error.
void log_error_detail(const QString& text);

// Tests observe the log through one sink; nullptr removes it.
using LogSink = std::function<void(const QString&)>;
void set_log_sink(LogSink sink);

}  // namespace vm
