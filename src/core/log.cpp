#include "core/log.h"

#include <cstdio>
#include <mutex>

namespace vm {
namespace {
std::mutex& log_mutex() {
  static std::mutex m;
  return m;
}
LogSink& sink() {
  static LogSink s;
  return s;
}
}  // namespace

void log_line(const QString& line) {
  const QByteArray bytes = line.toUtf8();
  std::lock_guard<std::mutex> guard(log_mutex());
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  if (sink()) sink()(line);
}

void log_line(const std::string& utf8_line) { log_line(QString::fromStdString(utf8_line)); }
void log_line(const char* utf8_line) { log_line(QString::fromUtf8(utf8_line)); }

void log_error_detail(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::lock_guard<std::mutex> guard(log_mutex());
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void set_log_sink(LogSink s) {
  std::lock_guard<std::mutex> guard(log_mutex());
  sink() = std::move(s);
}

}  // namespace vm
