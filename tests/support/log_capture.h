#pragma once
// Collects the program's log lines while it lives.
#include <QString>
#include <QStringList>
#include <mutex>

namespace vm::test {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  QStringList lines() const;
  // True when some line contains `part`.
  bool contains(const QString& part) const;
  // The number of lines that contain `part`.
  int count(const QString& part) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  QStringList lines_;
};

}  // namespace vm::test
