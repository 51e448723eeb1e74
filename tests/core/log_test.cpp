// The buffered log: the lines of many threads reach standard output whole, each thread's
// in its order and all in the order the sink heard them; a line reaches standard output
// without anyone flushing; a report on standard error and a line that is written through
// come after the lines logged before them; the lines still buffered at exit are written.
#include <QFile>
#include <QStringList>
#include <QTemporaryFile>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/log.h"
#include "support/log_capture.h"

namespace vm {
namespace {

// Standard output (and, when asked, standard error) goes into one file while it lives.
class Captured {
 public:
  explicit Captured(bool with_stderr = false) {
    log_flush();
    EXPECT_TRUE(file_.open());
    saved_out_ = ::dup(STDOUT_FILENO);
    ::dup2(file_.handle(), STDOUT_FILENO);
    if (with_stderr) {
      saved_err_ = ::dup(STDERR_FILENO);
      ::dup2(file_.handle(), STDERR_FILENO);
    }
  }
  ~Captured() { restore(); }
  void restore() {
    if (saved_out_ < 0) return;
    log_flush();
    ::dup2(saved_out_, STDOUT_FILENO);
    ::close(saved_out_);
    saved_out_ = -1;
    if (saved_err_ >= 0) {
      ::dup2(saved_err_, STDERR_FILENO);
      ::close(saved_err_);
      saved_err_ = -1;
    }
  }
  QString text() const {
    QFile f(file_.fileName());
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QString::fromUtf8(f.readAll());
  }

 private:
  QTemporaryFile file_;
  int saved_out_ = -1, saved_err_ = -1;
};

TEST(Log, LinesOfManyThreadsReachStandardOutputWholeAndInTheOrderTheSinkHeard) {
  constexpr int kThreads = 8, kLines = 3000;
  test::LogCapture heard;
  Captured out;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        // Lengths from short to past the buffer's size, so some lines are written at once.
        const int pad = i % 997 == 0 ? 70000 : (i * 7 + t) % 300;
        log_line(QStringLiteral("[雷达评分] 公海 t=%1 i=%2 ").arg(t).arg(i) + QString(pad, QLatin1Char('x')));
      }
    });
  }
  for (auto& th : threads) th.join();
  out.restore();

  QStringList lines = out.text().split(QLatin1Char('\n'));
  ASSERT_EQ(lines.takeLast(), QString());  // every line ends with its line break
  ASSERT_EQ(lines.size(), kThreads * kLines);
  EXPECT_EQ(lines, heard.lines());
  std::vector<int> next(kThreads, 0);
  for (const QString& l : lines) {
    const QStringList parts = l.split(QLatin1Char(' '));
    ASSERT_GE(parts.size(), 4) << l.left(80).toStdString();
    const int t = parts[2].mid(2).toInt(), i = parts[3].mid(2).toInt();
    ASSERT_TRUE(t >= 0 && t < kThreads);
    EXPECT_EQ(i, next[t]++);
    const int pad = i % 997 == 0 ? 70000 : (i * 7 + t) % 300;
    EXPECT_EQ(parts.size() > 4 ? parts[4].size() : 0, pad);
  }
}

TEST(Log, ALineReachesStandardOutputWithoutAFlush) {
  Captured out;
  log_line(QStringLiteral("[测试] 无人刷新的一行"));
  // Waits for the line itself; the bound only turns a lost line into a failure.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!out.text().contains(QStringLiteral("[测试] 无人刷新的一行\n")) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(out.text().contains(QStringLiteral("[测试] 无人刷新的一行\n")));
}

TEST(Log, TheLinesStillBufferedAtANormalExitReachStandardOutputInOrder) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child writes into this process's file
  QTemporaryFile file;
  ASSERT_TRUE(file.open());
  const QByteArray name = QFile::encodeName(file.fileName());
  log_flush();  // the child starts with nothing buffered
  // The child has none of this process's other threads: an idle pooled thread left by an
  // earlier test would leave memory that only it can reach, which a leak check at the
  // child's exit takes for lost.
  QThreadPool::globalInstance()->waitForDone();
  EXPECT_EXIT(
      {
        const int fd = ::open(name.constData(), O_WRONLY | O_TRUNC);
        ::dup2(fd, STDOUT_FILENO);
        // Nothing but the exit may write them out.
        _hold_log_output_for_tests(true);
        for (int i = 0; i < 500; ++i) log_line(QStringLiteral("[测试] 退出前 %1").arg(i));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  QString want;
  for (int i = 0; i < 500; ++i) want += QStringLiteral("[测试] 退出前 %1\n").arg(i);
  EXPECT_EQ(QString::fromUtf8(file.readAll()), want);
}

TEST(Log, AReportOnStandardErrorAndALineWrittenThroughComeAfterTheLinesBefore) {
  _hold_log_output_for_tests(true);
  {
    Captured out(true);
    log_line(QStringLiteral("[测试] 第一行"));
    log_error_detail(QStringLiteral("Traceback: 报告"));
    log_line(QStringLiteral("[测试] 第二行"));
    log_write_through(QStringLiteral("Qt 的一行"));
    log_line(QStringLiteral("[测试] 第三行"));
    log_flush();
    EXPECT_EQ(out.text(),
              QStringLiteral("[测试] 第一行\nTraceback: 报告\n[测试] 第二行\nQt 的一行\n[测试] 第三行\n"));
  }
  _hold_log_output_for_tests(false);
}

}  // namespace
}  // namespace vm
