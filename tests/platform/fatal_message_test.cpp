// The fatal message before any window, stacks of this and other threads, thread names.
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "platform/backtrace.h"
#include "platform/fatal_message.h"
#include "platform/system_box.h"

#include <QAbstractButton>
#include <QMessageBox>

namespace vm {
namespace {

TEST(FatalMessageTest, RecorderReplacesTheBox) {
  QString title, text;
  // The handler captures title and text by reference, so it must be taken out again before this
  // test returns, or a later fatal message would write through dead references.
  set_fatal_message_handler([&](const QString& t, const QString& x) {
    title = t;
    text = x;
  });
  testing::internal::CaptureStderr();
  show_fatal_message(QStringLiteral("澜帆错误"), QStringLiteral("第一行\n第二行"));
  const std::string err = testing::internal::GetCapturedStderr();
  set_fatal_message_handler(nullptr);
  EXPECT_EQ(title, QStringLiteral("澜帆错误"));
  EXPECT_EQ(text, QStringLiteral("第一行\n第二行"));
  // The stderr line is still written while a handler is installed: title, a colon and a space,
  // then the text.
  EXPECT_NE(err.find("澜帆错误: 第一行"), std::string::npos);
}

// Another thread's stack shows where that thread is now; a thread that blocks the
// signal, or the caller itself, gives nothing, and the asker never hangs.
TEST(BacktraceTest, AnotherThreadsStackIsTakenWhereItRuns) {
  std::atomic<bool> stop{false};
  std::atomic<bool> ready{false};
  ThreadRef sleeper_ref, blocked_ref;
  std::thread sleeper([&] {
    // The plain ThreadRef is written before the atomic flag, so once the main thread sees ready it
    // may read the ref without a race.
    sleeper_ref = current_thread_ref();
    ready = true;
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  while (!ready) std::this_thread::yield();
  const auto frames = resolve_backtrace(capture_thread_backtrace(sleeper_ref, 24, std::chrono::seconds(30)));
  QStringList names;
  for (const auto& f : frames) names << f.function;
  // Depending on the C library, sleep_for ends in either of these calls, so one of the two names
  // is enough.
  EXPECT_TRUE(names.contains(QStringLiteral("clock_nanosleep")) || names.contains(QStringLiteral("nanosleep")))
      << names.join(' ').toStdString();

  // Without this reset the wait below would pass at once on the value the first thread left, and
  // blocked_ref could be read before it is written.
  ready = false;
  std::thread blocked([&] {
    sigset_t all;
    sigfillset(&all);
    // The mask is in place before the ref is published, so no request can reach this thread while
    // it would still answer.
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    blocked_ref = current_thread_ref();
    ready = true;
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  while (!ready) std::this_thread::yield();
  EXPECT_TRUE(capture_thread_backtrace(blocked_ref, 24, std::chrono::milliseconds(20)).empty());
  EXPECT_TRUE(capture_thread_backtrace(current_thread_ref()).empty());
  // One flag ends both loops. Both threads must be joined before the locals they hold by reference
  // go away, and destroying a joinable std::thread terminates the program.
  stop = true;
  sleeper.join();
  blocked.join();
}

TEST(BacktraceTest, CapturesFramesAndNamesThreads) {
  const Backtrace bt = capture_backtrace();
  ASSERT_FALSE(bt.empty());
  const auto frames = resolve_backtrace(bt);
  ASSERT_EQ(frames.size(), bt.frames.size());
  EXPECT_FALSE(frames[0].file.isEmpty());
  EXPECT_FALSE(frames[0].function.isEmpty());

  EXPECT_EQ(current_thread_name(), QStringLiteral("MainThread"));
  QString named, unnamed;
  std::thread([&] {
    // Qt gives a QThread object even to a thread it did not start, which lets a std::thread carry
    // a name.
    QThread::currentThread()->setObjectName(QStringLiteral("雷达线程"));
    named = current_thread_name();
  }).join();
  std::thread([&] { unnamed = current_thread_name(); }).join();
  EXPECT_EQ(named, QStringLiteral("雷达线程"));
  EXPECT_TRUE(unnamed.startsWith(QStringLiteral("Thread-"))) << unnamed.toStdString();
}

}  // namespace
}  // namespace vm

namespace vm {
namespace {

TEST(SystemBoxTest, TheOneButtonReadsInChinese) {
  for (BoxIcon icon : {BoxIcon::Information, BoxIcon::Warning, BoxIcon::Error}) {
    // The box is only built and inspected; showing it modally would wait for a click.
    const std::unique_ptr<QMessageBox> box = make_system_box(QStringLiteral("澜帆提示"), QStringLiteral("正文"), icon);
    const QList<QAbstractButton*> buttons = box->buttons();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.first()->text(), QStringLiteral("确定"));
    EXPECT_EQ(box->text(), QStringLiteral("正文"));
  }
}

}  // namespace
}  // namespace vm
