// The timed write lock: re-entrance, the wait announcements, the holder's stack in the
// lock log and the long-hold report, with thresholds shortened to milliseconds.
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/timings.h"
#include "db/write_lock.h"
#include "support/log_capture.h"
#include "support/work_folder.h"

namespace vm::test {
namespace {

using namespace std::chrono_literals;

// Exercises the timed write lock with real threads and short sleeps. The fixture first lowers the
// lock's thresholds, so each test can choose a hold or wait time that crosses some limits and
// stays below others. Worker threads take names because the lock's messages identify holders and
// waiters by them. The tests then compare the captured log lines, and in one case the log file on
// disk, with what those durations should produce.
class WriteLockTest : public WorkFolderTest {
 protected:
  // The waiting limits form a ladder: notice at 100 ms, stack capture at 150, stall at 250, hang
  // at 400. The sleeps in the tests are picked against these steps, so changing one limit means
  // checking the sleeps too.
  WriteLockTest() {
    Timings t;
    t.db_lock_poll = ms(5);
    t.db_lock_wait_warn = ms(100);
    t.db_lock_hold_warn = ms(100);
    t.db_lock_stall_warn = ms(250);
    t.db_lock_dead_warn = ms(400);
    t.db_lock_dump_warn = ms(150);
    set_timings(t);
  }
  // Names the calling thread, so it has to run inside the worker itself, before the lock is taken
  // there.
  static void name_thread(const char* name) { QThread::currentThread()->setObjectName(QString::fromUtf8(name)); }
};

TEST_F(WriteLockTest, UncontendedUseIsSilentAndNestingCounts) {
  TimedWriteLock lock;
  LogCapture log;
  lock.lock();
  EXPECT_EQ(lock.depth(), 1);
  const QString owner = lock.owner();
  {
    WriteGuard inner(lock);
    EXPECT_EQ(lock.depth(), 2);
    EXPECT_EQ(lock.owner(), owner);
  }
  EXPECT_TRUE(lock.held_by_current_thread());
  // Another thread cannot enter while the outer block is open.
  std::atomic<bool> got{false};
  std::thread t([&] {
    WriteGuard g(lock);
    got = true;
  });
  // 30 ms stays well under the 100 ms limits, so neither this wait nor the outer hold may log
  // anything.
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(got.load());
  lock.unlock();
  t.join();
  EXPECT_TRUE(got.load());
  EXPECT_EQ(lock.depth(), 0);
  EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
  EXPECT_EQ(lock._who(), QStringLiteral("持有者=未知，已持锁 0.0s"));
}

TEST_F(WriteLockTest, ErrorInABlockFreesTheLock) {
  TimedWriteLock lock;
  EXPECT_THROW(
      {
        WriteGuard g(lock);
        throw std::runtime_error("boom");
      },
      std::runtime_error);
  std::atomic<bool> got{false};
  // A second thread is needed here: the lock is re-entrant, so the same thread could enter again
  // even if the throw had left it held.
  std::thread([&] {
    WriteGuard g(lock);
    got = true;
  }).join();
  EXPECT_TRUE(got.load());
}

TEST_F(WriteLockTest, LongHoldIsReportedAtTheOutermostExit) {
  TimedWriteLock lock;
  LogCapture log;
  std::thread([&] {
    name_thread("导入线程");
    WriteGuard outer(lock);
    {
      WriteGuard inner(lock);
      // 130 ms passes the 100 ms hold limit while both levels are open.
      std::this_thread::sleep_for(130ms);
    }
    // The inner guard has already gone, yet nothing is logged until the outer one releases.
    EXPECT_TRUE(log.lines().isEmpty());
  }).join();
  ASSERT_EQ(log.lines().size(), 1);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[写锁\\] 线程 导入线程 持锁 0\\.[1-9]s$")).match(log.lines()[0]).hasMatch())
      << log.lines()[0].toStdString();
}

TEST_F(WriteLockTest, LongWaitAnnouncesTiersAndCapturesTheHolderOnce) {
  TimedWriteLock lock;
  LogCapture log;
  std::atomic<bool> held{false};
  std::thread holder([&] {
    name_thread("雷达线程");
    WriteGuard g(lock);
    held = true;
    // 550 ms lets both waiters pass the 400 ms hang limit; the second, starting about 20 ms late,
    // gets there near 420 ms.
    std::this_thread::sleep_for(550ms);
  });
  while (!held) std::this_thread::sleep_for(1ms);
  std::thread first([&] {
    name_thread("界面线程");
    WriteGuard g(lock);
  });
  // The head start makes the first waiter reach the capture limit first.
  std::this_thread::sleep_for(20ms);
  std::thread second([&] {
    name_thread("备份线程");
    WriteGuard g(lock);
  });
  holder.join();
  first.join();
  second.join();

  const QStringList lines = log.lines();
  const QString all = lines.join(QLatin1Char('\n'));
  // One capture for both waiters, naming the holder and its frames.
  EXPECT_EQ(log.count(QStringLiteral("抓持锁线程栈：")), 1) << all.toStdString();
  EXPECT_TRUE(all.contains(QStringLiteral("  ── 持锁线程 雷达线程（已持锁 "))) << all.toStdString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("\n     \\S+:\\d+ in ")).match(all).hasMatch()) << all.toStdString();
  for (const char* waiter : {"界面线程", "备份线程"}) {
    const QString w = QString::fromUtf8(waiter);
    // These totals cover both waiters, one line each; only the last check in the loop depends on
    // the name.
    EXPECT_EQ(log.count(QStringLiteral("🟠 等锁 ")), 2);
    EXPECT_EQ(log.count(QStringLiteral("s 疑似假死：持有者=雷达线程，已持锁 ")), 2);
    EXPECT_EQ(log.count(QStringLiteral("🔴 ")), 2);
    EXPECT_TRUE(all.contains(QStringLiteral("（等待线程=") + w + QStringLiteral("）")));
  }
  // The first waiter announced in order: capture, stall, hang; and no acquisition notice.
  int cap = -1, stall = -1, hung = -1;
  // A stall or hang line that never appears leaves its index at -1, which fails the comparisons
  // below.
  for (int i = 0; i < lines.size(); ++i) {
    if (lines[i].contains(QStringLiteral("抓持锁线程栈"))) cap = i;
    if (lines[i].contains(QStringLiteral("疑似假死")) && lines[i].contains(QStringLiteral("界面线程")) && stall < 0) stall = i;
    if (lines[i].contains(QStringLiteral("已假死")) && lines[i].contains(QStringLiteral("界面线程")) && hung < 0) hung = i;
  }
  EXPECT_LT(cap, stall);
  EXPECT_LT(stall, hung);
  EXPECT_EQ(log.count(QStringLiteral("才拿到")), 0);

  const QString file = QString::fromUtf8(wf.read(QStringLiteral("data/debug/write_lock.log")));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\] \\[写锁\\] 等锁 0\\.\\ds，抓持锁线程栈：\n  ── 持锁线程 雷达线程"))
                  .match(file)
                  .hasMatch())
      << file.toStdString();
  EXPECT_TRUE(file.endsWith(QLatin1Char('\n')));
}

TEST_F(WriteLockTest, ShortWaitGivesTheAcquisitionNotice) {
  TimedWriteLock lock;
  LogCapture log;
  std::atomic<bool> held{false};
  std::thread holder([&] {
    WriteGuard g(lock);
    held = true;
    // 140 ms lies between the notice at 100 ms and the stall at 250 ms. The hold itself is also
    // long enough to be reported, so the checks count particular texts, not all lines.
    std::this_thread::sleep_for(140ms);
  });
  while (!held) std::this_thread::sleep_for(1ms);
  std::thread([&] {
    name_thread("界面线程");
    WriteGuard g(lock);
  }).join();
  holder.join();
  EXPECT_EQ(log.count(QStringLiteral("[写锁] 等待 ")), 1) << log.lines().join('\n').toStdString();
  EXPECT_EQ(log.count(QStringLiteral("s 才拿到（线程=界面线程）")), 1);
  EXPECT_EQ(log.count(QStringLiteral("疑似假死")), 0);
}

TEST_F(WriteLockTest, CaptureOfAHolderThatIsGone) {
  // With no thread to inspect, the text carries only the name, not the held time; an empty name is
  // shown as unknown.
  EXPECT_EQ(_dump_lock_holder(QStringLiteral("旧线程"), 2.0, nullptr), QStringLiteral("  （找不到持锁线程：旧线程，可能已退出）"));
  EXPECT_EQ(_dump_lock_holder(QString(), 0.0, nullptr), QStringLiteral("  （找不到持锁线程：未知，可能已退出）"));
}

TEST_F(WriteLockTest, UnwritableLogIsSilent) {
  // A plain file named data blocks creation of the log's folder beneath it, so the append must
  // fail quietly.
  wf.write(QStringLiteral("data"), QByteArray("a file where the folder should be"));
  LogCapture log;
  _append_lock_log(QStringLiteral("text"));
  EXPECT_TRUE(log.lines().isEmpty());
  _append_lock_log(QStringLiteral("again"));  // and nothing breaks
}

}  // namespace
}  // namespace vm::test
