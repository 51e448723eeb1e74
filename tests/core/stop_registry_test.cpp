/*
 * Runs StopRegistry against small fake actors and checks whom it asks to stop, in which order, and
 * whom it reports as still running. An actor is registered as a name with a stop and a wait
 * callback; stop_all calls the stops, then the waits under one deadline, and returns the names
 * that did not end. Gate supplies both callbacks and records that it was asked. The later tests
 * cover actors that leave the list early and work that registers through the current registry.
 */
#include <gtest/gtest.h>

#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <memory>

#include "core/stop_registry.h"

using namespace vm;

namespace {

// An actor that ends only when told, or stays until the deadline.
struct Gate {
  std::atomic<bool> asked{false};
  bool ends_when_asked = true;
  StopRegistry::Stop stop() {
    return [this] { asked = true; };
  }
  // Tests the flag once, before sleeping, so a stop that arrives during the sleep goes unnoticed.
  // A gate that does not end sleeps through all the time left and returns false. The lower bound
  // of 0 keeps a negative remaining time from turning into a huge unsigned sleep.
  StopRegistry::Wait wait() {
    return [this](QDeadlineTimer deadline) {
      if (ends_when_asked && asked) return true;
      QThread::msleep(static_cast<unsigned long>(std::max<qint64>(0, deadline.remainingTime())));
      return false;
    };
  }
};

}  // namespace

TEST(StopRegistry, AsksEveryActorBeforeWaitingAndNamesThoseThatHang) {
  StopRegistry reg;
  Gate hung1, done, hung2;
  hung1.ends_when_asked = false;
  hung2.ends_when_asked = false;
  QStringList order;
  reg.add(QStringLiteral("Hung1"), hung1.stop(), [&](QDeadlineTimer d) {
    // By the first wait every actor has been asked, also those after it.
    order << (done.asked && hung2.asked ? QStringLiteral("all asked") : QStringLiteral("not yet"));
    return hung1.wait()(d);
  });
  reg.add(QStringLiteral("Done"), done.stop(), done.wait());
  reg.add(QStringLiteral("Hung2"), hung2.stop(), hung2.wait());
  // Hung1 uses up the 50 ms, so Done is waited for with nothing left and must still count as
  // ended.
  const QStringList left = reg.stop_all(QDeadlineTimer(50));
  EXPECT_EQ(order, QStringList{QStringLiteral("all asked")});
  EXPECT_EQ(left, (QStringList{QStringLiteral("Hung1"), QStringLiteral("Hung2")}));
}

TEST(StopRegistry, LastActorsAreAskedOnlyAfterTheOthersEnded) {
  StopRegistry reg;
  Gate work, last;
  bool work_ended_first = false;
  // Registered first on purpose: going by registration order alone, Files would be asked before
  // Writer and the flag would stay false.
  reg.add(QStringLiteral("Files"), [&] { work_ended_first = work.asked.load(); last.asked = true; }, last.wait(),
          StopRegistry::Order::Last);
  reg.add(QStringLiteral("Writer"), work.stop(), work.wait());
  EXPECT_TRUE(reg.stop_all(QDeadlineTimer(1000)).isEmpty());
  EXPECT_TRUE(work_ended_first);
}

TEST(StopRegistry, OnlyKeptActorsAreAskedAgainAtTheNextClose) {
  StopRegistry reg;
  int once = 0, kept = 0;
  reg.add(QStringLiteral("Job"), [&] { ++once; }, nullptr);
  // The final true keeps the actor on the list after a close, so two closes ask it twice and Job
  // once.
  reg.add(QStringLiteral("Owner"), [&] { ++kept; }, nullptr, StopRegistry::Order::Work, true);
  reg.stop_all(QDeadlineTimer(0));
  reg.stop_all(QDeadlineTimer(0));
  EXPECT_EQ(once, 1);
  EXPECT_EQ(kept, 2);
}

TEST(StopRegistry, RemovedAndDestroyedActorsAreNotWaitedFor) {
  StopRegistry reg;
  Gate hung;
  hung.ends_when_asked = false;
  reg.remove(reg.add(QStringLiteral("Gone"), hung.stop(), hung.wait()));
  auto thread = std::make_unique<QThread>();
  reg.add_thread(QStringLiteral("Thread"), thread.get(), nullptr);
  // The thread goes while still registered, so stop_all must not touch the pointer it was given.
  thread.reset();
  EXPECT_TRUE(reg.stop_all(QDeadlineTimer(0)).isEmpty());
  EXPECT_FALSE(hung.asked);
}

TEST(StopRegistry, WorkWithoutAWindowRegistersWithTheCurrentRegistry) {
  Gate hung;
  hung.ends_when_asked = false;
  // With no current registry nothing is registered, and 0 stands for that.
  EXPECT_EQ(register_stoppable(QStringLiteral("Nobody"), hung.stop(), hung.wait()), 0);
  {
    StopRegistry reg;
    StopRegistry::set_current(&reg);
    const int id = register_stoppable(QStringLiteral("Pool"), hung.stop(), hung.wait());
    EXPECT_NE(id, 0);
    EXPECT_EQ(reg.stop_all(QDeadlineTimer(0)), QStringList{QStringLiteral("Pool")});
    unregister_stoppable(id);
    EXPECT_TRUE(reg.stop_all(QDeadlineTimer(0)).isEmpty());
  }
  EXPECT_EQ(StopRegistry::current(), nullptr);  // the registry that went is no longer current
}

TEST(StopRegistry, AJobOfAStaticPoolIsWaitedForWhileItRunsAndLeavesAsItEnds) {
  static QThreadPool pool;
  StopRegistry reg;
  StopRegistry::set_current(&reg);
  std::atomic<bool> release{false}, ended{false};
  std::atomic<int> asked{0};
  // As the pools do it: the job holds its registration and lets go of it as it ends.
  const auto start = [&] {
    auto hold = std::make_shared<StoppableHold>(
        QStringLiteral("Pool"),
        [&] {
          ++asked;
          release = true;
        },
        [](QDeadlineTimer d) { return pool.waitForDone(remaining_ms(d)); });
    // The job owns a copy of hold, and the one in start goes as start returns. The registration
    // thus lasts until the pool drops the job.
    pool.start([&, hold] {
      while (!release) QThread::msleep(1);
      ended = true;
    });
  };
  start();
  EXPECT_TRUE(reg.stop_all(QDeadlineTimer(20000)).isEmpty());
  EXPECT_TRUE(ended);  // asked, then waited for
  // One that ended by itself has left the list: the next close does not ask it.
  start();
  pool.waitForDone();
  EXPECT_TRUE(reg.stop_all(QDeadlineTimer(0)).isEmpty());
  EXPECT_EQ(asked, 1);
}
