/*
 * Collects log lines through a sink that appends under the same mutex the readers lock, so a line
 * may arrive from another thread while a test reads.
 */
#include "support/log_capture.h"

#include "core/log.h"

namespace vm::test {

LogCapture::LogCapture() {
  set_log_sink([this](const QString& line) {
    std::lock_guard<std::mutex> g(mutex_);
    lines_ << line;
  });
}

LogCapture::~LogCapture() { set_log_sink(nullptr); }

QStringList LogCapture::lines() const {
  std::lock_guard<std::mutex> g(mutex_);
  return lines_;
}

// Takes no lock itself: count locks the mutex, which is not recursive.
bool LogCapture::contains(const QString& part) const { return count(part) > 0; }

int LogCapture::count(const QString& part) const {
  std::lock_guard<std::mutex> g(mutex_);
  int n = 0;
  for (const QString& l : lines_)
    if (l.contains(part)) ++n;
  return n;
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> g(mutex_);
  lines_.clear();
}

}  // namespace vm::test
