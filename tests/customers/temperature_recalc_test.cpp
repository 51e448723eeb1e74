// The automatic temperature: the rule table on a real database with the clock injected,
// the recheck under the lock, the failure paths, and the scheduler's order of runs.
#include <QMetaMethod>
#include <gtest/gtest.h>
#include <condition_variable>
#include <mutex>

#include "core/clock.h"
#include "core/config_store.h"
#include "customers/temperature_recalc.h"
#include "print_qstring.h"
#include "records/records_fixture.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"

namespace vm {
namespace {

// Checks how customer temperatures are computed, written and scheduled. The fixture tests put rows
// in a real database under a fixed clock and exhibition, call the run or the write step directly,
// and read the stored values back, also after provoked failures. The scheduler tests need no
// database: they swap in a runner that blocks until the test releases it, so the order, merging
// and stopping of requests can be seen without depending on timing.
class TemperatureRecalcTest : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    RecordsDbTest::SetUp();
    // Half an hour before midnight, so that counting calendar days and counting elapsed hours give
    // different results for some rows below.
    _set_beijing_time_for_tests(QDateTime(QDate(2026, 3, 10), QTime(23, 30), Qt::UTC));
    // The spaces around the name are deliberate: the events below carry it without them and still
    // have to match.
    CONFIG.set("current_exhibition", ojson(" 汉诺威工业展 "));
  }
  void TearDown() override {
    _reset_time_offset();
    RecordsDbTest::TearDown();
  }
  // Counts back from the date set in SetUp, written out again here, so both must change together.
  // days_ago(10) gives "2026-02-28 08:00".
  static QString days_ago(int n, const char* hm = "08:00") {
    return QDate(2026, 3, 10).addDays(-n).toString(QStringLiteral("yyyy-MM-dd ")) + QString::fromLatin1(hm);
  }
  void coop(qint64 cid, const QString& content) {
    conn()->execute(QStringLiteral("INSERT INTO customer_events (customer_id, event_type, content) VALUES (?, '合作达成', ?)"),
                    {cid, content});
    conn()->commit();
  }
  QString temp(qint64 cid) { return text(QStringLiteral("SELECT temperature FROM customers WHERE id = ?"), {cid}); }
};

// With 有兴趣 alone the result is 热 up to day 30, 温 from day 31 to 90 and 冰 from day 91. A
// cooperation sets a floor under that: after 100 days an event at the current show still gives 热,
// one at another show 温.
TEST_F(TemperatureRecalcTest, RuleTableWithFloorsSilenceAndLocks) {
  struct Case {
    const char* what;
    // stored is the temperature in the row before the run; last is free text, which need not be a
    // date.
    QString digest, last, status, stored;
    int locked;
    QStringList events;  // contents of 合作达成 events
    QString expected;
  };
  // The times of day at the 30/31 limit matter. From 2026-02-07 23:59 to the clock's 23:30 is less
  // than 31 times 24 hours, yet it counts as 31 days, because dates are compared and not hours.
  const std::vector<Case> cases = {
      {"hot words, 10 days", "对产品有兴趣，请发报价", days_ago(10), "跟进中", "冰", 0, {}, "熟"},
      {"cold words, 40 days", "我们再考虑一下", days_ago(40), "跟进中", "温", 0, {}, "冰"},
      {"cooperating, no event", "", days_ago(1), "合作客户", "凉", 0, {}, "温"},
      {"event at the current show", "有兴趣", days_ago(100), "跟进中", "冰", 0, {"合作达成｜汉诺威工业展"}, "热"},
      {"event at another show", "有兴趣", days_ago(100), "跟进中", "冰", 0, {"合作达成｜广交会"}, "温"},
      {"event without a show", "", days_ago(1), "合作客户", "冰", 0, {"合作达成", "合作达成｜  "}, "温"},
      {"30 days late at night: no lowering", "有兴趣", days_ago(30, "00:01"), "跟进中", "", 0, {}, "热"},
      {"31 days: one step", "有兴趣", days_ago(31, "23:59"), "跟进中", "", 0, {}, "温"},
      {"90 days: one step", "有兴趣", days_ago(90), "跟进中", "", 0, {}, "温"},
      {"91 days: ice", "有兴趣", days_ago(91), "跟进中", "", 0, {}, "冰"},
      {"no date: no lowering", "有兴趣", "昨天下午", "跟进中", "", 0, {}, "热"},
      {"locked keeps its value", "有兴趣，报价", days_ago(1), "合作客户", "凉", 1, {"合作达成｜汉诺威工业展"}, "凉"},
  };
  std::vector<qint64> ids;
  for (const Case& c : cases) {
    const qint64 id = add_customer({{"chat_digest", c.digest}, {"last_interaction", c.last}, {"status", c.status},
                                    {"temperature", c.stored}, {"temperature_locked", c.locked}});
    for (const QString& e : c.events) coop(id, e);
    ids.push_back(id);
  }
  test::LogCapture log;
  const int changed = recalc_temperatures_run(std::nullopt);
  int expected_changes = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(temp(ids[i]), cases[i].expected) << cases[i].what;
    // A row that already holds its result is not counted as a change. Only the locked row does
    // here, so 11 of the 12 count.
    if (cases[i].expected != cases[i].stored) ++expected_changes;
  }
  EXPECT_EQ(changed, expected_changes);
  EXPECT_TRUE(log.contains(QStringLiteral("[温度自动] 已自动更新 %1 个客户温度").arg(expected_changes)));

  // Nothing changed since: the second run writes nothing and says nothing.
  log.clear();
  EXPECT_EQ(recalc_temperatures_run(std::nullopt), 0);
  EXPECT_FALSE(log.contains(QStringLiteral("[温度自动]")));
}

// A full run would raise b to 热 as well, since its last contact was yesterday; its staying 冰 shows
// that it was not touched. Customer a would fall to 温 if b's event at the other show were taken
// for its own.
TEST_F(TemperatureRecalcTest, OneCustomerRunTouchesOnlyThatCustomerAndItsOwnEvents) {
  const qint64 a = add_customer({{"chat_digest", "有兴趣"}, {"last_interaction", days_ago(100)}, {"temperature", "冰"}});
  const qint64 b = add_customer({{"chat_digest", "有兴趣"}, {"last_interaction", days_ago(1)}, {"temperature", "冰"}});
  coop(a, QStringLiteral("合作达成｜汉诺威工业展"));
  coop(b, QStringLiteral("合作达成｜广交会"));
  EXPECT_EQ(recalc_temperatures_run(a), 1);
  EXPECT_EQ(temp(a), QStringLiteral("热"));
  EXPECT_EQ(temp(b), QStringLiteral("冰"));
  EXPECT_EQ(recalc_temperatures_run(999), 0);  // no such customer
}

TEST_F(TemperatureRecalcTest, ChangeWrittenMeanwhileOrLockedMeanwhileIsLeftAlone) {
  const qint64 a = add_customer({{"temperature", "冰"}});
  const qint64 b = add_customer({{"temperature", "冰"}});
  const qint64 c = add_customer({{"temperature", "冰"}});
  conn()->execute(QStringLiteral("UPDATE customers SET temperature = '凉' WHERE id = ?"), {a});
  conn()->execute(QStringLiteral("UPDATE customers SET temperature_locked = 1 WHERE id = ?"), {b});
  conn()->commit();
  // Each entry holds the id, the value the calculation saw and the new value. By now a stores
  // another value and b is locked, so only c still fits its entry, and the returned count covers
  // rows really written.
  const std::vector<TemperatureChange> stale = {{a, "冰", "热"}, {b, "冰", "热"}, {c, "冰", "热"}};
  EXPECT_EQ(write_temperature_changes(stale), 1);
  EXPECT_EQ(temp(a), QStringLiteral("凉"));
  EXPECT_EQ(temp(b), QStringLiteral("冰"));
  EXPECT_EQ(temp(c), QStringLiteral("热"));
}

TEST_F(TemperatureRecalcTest, UnreadableCooperationsEndTheRunWithoutLoweringAnyone) {
  // Kept warm only by its cooperation at the current show: without the events it would be lowered.
  const qint64 a = add_customer({{"chat_digest", "有兴趣"}, {"last_interaction", days_ago(100)}, {"temperature", "热"}});
  const qint64 b = add_customer({{"temperature", ""}});
  coop(a, QStringLiteral("合作达成｜汉诺威工业展"));
  // Renaming the table makes the read of the events fail while the customers stay readable.
  conn()->execute(QStringLiteral("ALTER TABLE customer_events RENAME TO customer_events_gone"));
  conn()->commit();
  test::LogCapture log;
  EXPECT_EQ(recalc_temperatures_run(std::nullopt), 0);
  EXPECT_EQ(temp(a), QStringLiteral("热"));
  // A normal run would turn this empty value into 冰, so the failure ended the run for customers
  // without events too. A null QString compares equal to an empty one.
  EXPECT_EQ(temp(b), QString());
  EXPECT_TRUE(log.contains(QStringLiteral("[温度自动计算失败] ")));
}

TEST_F(TemperatureRecalcTest, RunFailingHalfWayLeavesNothingPendingOnTheConnection) {
  const qint64 a = add_customer({{"temperature", ""}});
  const qint64 b = add_customer({{"temperature", ""}});
  // ABORT undoes only the refused statement and leaves the transaction open, so an update of a
  // made just before would stay pending unless the run rolls back itself. The trigger watches the
  // temperature column alone, which lets the later update of note on b through.
  conn()->execute(QStringLiteral("CREATE TRIGGER refuse_b BEFORE UPDATE OF temperature ON customers WHEN NEW.id = %1 "
                                 "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                      .arg(b));
  conn()->commit();
  test::LogCapture log;
  EXPECT_EQ(recalc_temperatures_run(std::nullopt), 0);
  EXPECT_TRUE(log.contains(QStringLiteral("[温度自动计算失败] ")));
  EXPECT_FALSE(conn()->in_transaction());
  // The next commit on this thread's connection must not carry the failed run's update.
  conn()->execute(QStringLiteral("UPDATE customers SET note = 'x' WHERE id = ?"), {b});
  conn()->commit();
  // Had the update of a still been pending, the commit above would have stored it.
  EXPECT_EQ(temp(a), QString());
}

// Written in slices of two customers: a failure in the second slice takes back that whole
// slice; the first stays written and the rest is never reached.
TEST_F(TemperatureRecalcTest, SlicesCommitAndRollBackWhole) {
  std::vector<qint64> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(add_customer({{"temperature", "冰"}}));
  // The fourth customer is refused. With slices of two, {0,1} is committed, {2,3} fails on its
  // second row, and {4} is not started.
  conn()->execute(QStringLiteral("CREATE TRIGGER refuse_d BEFORE UPDATE OF temperature ON customers WHEN NEW.id = %1 "
                                 "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                      .arg(ids[3]));
  conn()->commit();
  std::vector<TemperatureChange> changes;
  for (qint64 id : ids) changes.push_back({id, QStringLiteral("冰"), QStringLiteral("凉")});
  const WriteSlices two_a_slice{std::chrono::milliseconds(0), 2};
  // Unlike the full run, which logs a failure and returns 0, the write step lets the exception
  // reach its caller.
  EXPECT_THROW(write_temperature_changes(changes, nullptr, two_a_slice), std::exception);
  QStringList stored;
  for (qint64 id : ids) stored << temp(id);
  // The third value is the telling one: its own update was accepted, then taken back with its
  // slice.
  EXPECT_EQ(stored, QStringList({"凉", "凉", "冰", "冰", "冰"}));
  EXPECT_FALSE(conn()->in_transaction());

  conn()->execute(QStringLiteral("DROP TRIGGER refuse_d"));
  conn()->commit();
  // The first two rows hold 凉 from the failed attempt. They must go back to 冰, the old value named
  // in the changes, or they would be passed over and the count would be 3.
  for (qint64 id : ids) conn()->execute(QStringLiteral("UPDATE customers SET temperature = '冰' WHERE id = ?"), {id});
  conn()->commit();
  // The count adds up over the slices, 2 + 2 + 1.
  EXPECT_EQ(write_temperature_changes(changes, nullptr, two_a_slice), 5);
}

TEST_F(TemperatureRecalcTest, UnreadableLockFlagEndsTheRun) {
  add_customer({{"temperature", ""}});
  // The first customer is valid and would get a value by itself; one flag that cannot be read is
  // enough to keep the run from writing to either.
  add_customer({{"temperature", ""}, {"temperature_locked", "yes"}});
  test::LogCapture log;
  EXPECT_EQ(recalc_temperatures_run(std::nullopt), 0);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customers WHERE temperature <> ''")), 0);
  EXPECT_TRUE(log.contains(QStringLiteral("[温度自动计算失败] ")));
}

// A runner the test holds inside its run until told to go on.
struct GatedRunner {
  // Guards the fields below, which the runner changes while the test waits.
  std::mutex m;
  std::condition_variable cv;
  int open_runs = 0;  // runs allowed to end
  // active goes up on entry and down on exit; max_active keeps the peak, which is above 1 if two
  // runs ever overlap.
  int active = 0, max_active = 0;
  // The argument of each run in the order they started; nullopt stands for all customers.
  std::vector<std::optional<qint64>> calls;
  bool saw_stop = false;

  // The returned function captures this, so the gate must outlive the scheduler. The tests declare
  // the gate first, which destroys it last.
  TemperatureRecalc::Runner runner() {
    return [this](std::optional<qint64> cid, const std::atomic_bool* stop) {
      std::unique_lock<std::mutex> lk(m);
      calls.push_back(cid);
      max_active = std::max(max_active, ++active);
      // The stop flag is raised without a notification: look at it now and then.
      while (!(open_runs > 0 || (stop && stop->load()))) cv.wait_for(lk, std::chrono::milliseconds(5));
      // A run ended by the stop flag does not use up a permit.
      if (stop && stop->load()) saw_stop = true;
      else --open_runs;
      --active;
      // A fixed result that the tests can recognise in the callbacks, as in "first 3".
      return 3;
    };
  }
  // Permits are counted, so a release that comes before its run has started is not lost.
  void release() {
    {
      std::lock_guard<std::mutex> lk(m);
      ++open_runs;
    }
    cv.notify_all();
  }
  size_t call_count() {
    std::lock_guard<std::mutex> lk(m);
    return calls.size();
  }
};

TEST(TemperatureRecalcScheduler, RunsOneAtATimeAndAWaitingFullRunAbsorbsSingleRequests) {
  GatedRunner gate;
  TemperatureRecalc recalc(nullptr, gate.runner());
  QStringList done;
  recalc.request(std::nullopt, [&](int n) { done << QStringLiteral("first %1").arg(n); });
  // The first run has to be inside the runner before more requests come, so that they find it busy
  // and must wait.
  ASSERT_TRUE(test::wait_until([&] { return gate.call_count() == 1; }));
  recalc.request(5, [&](int) { done << QStringLiteral("five"); });
  // This waiting full run covers customer 5, already queued, and customer 7, asked for next, so
  // neither gets a run of its own.
  recalc.request(std::nullopt, [&](int) { done << QStringLiteral("all"); });
  recalc.request(7, [&](int) { done << QStringLiteral("seven"); });
  gate.release();
  ASSERT_TRUE(test::wait_until([&] { return gate.call_count() == 2; }));
  // At the start of the second run just the first callback has been called; the three others wait
  // for the run that serves them.
  EXPECT_EQ(done, QStringList{QStringLiteral("first 3")});
  gate.release();
  ASSERT_TRUE(test::wait_until([&] { return done.size() == 4; }));
  EXPECT_EQ(gate.calls, (std::vector<std::optional<qint64>>{std::nullopt, std::nullopt}));
  EXPECT_EQ(gate.max_active, 1);
  // The absorbed requests still get their callbacks, in the order in which they were made.
  EXPECT_EQ(done.mid(1), (QStringList{"five", "all", "seven"}));
}

TEST(TemperatureRecalcScheduler, SingleRequestsWaitInTurnAndRepeatsShareOneRun) {
  GatedRunner gate;
  TemperatureRecalc recalc(nullptr, gate.runner());
  int finished = 0;
  // The signal comes once per run, not once per request: four requests give three signals.
  QObject::connect(&recalc, &TemperatureRecalc::recalc_done, &recalc, [&](int) { ++finished; });
  recalc.request(1);
  ASSERT_TRUE(test::wait_until([&] { return gate.call_count() == 1; }));
  recalc.request(2);
  // Customer 2 is already waiting, so this repeat joins that entry.
  recalc.request(2);
  recalc.request(3);
  // Three permits at once let the runs follow each other without further help from the test.
  for (int i = 0; i < 3; ++i) gate.release();
  ASSERT_TRUE(test::wait_until([&] { return finished == 3; }));
  EXPECT_EQ(gate.calls, (std::vector<std::optional<qint64>>{1, 2, 3}));
}

TEST(TemperatureRecalcScheduler, StopEndsTheRunningRunAndDropsWaitingOnes) {
  GatedRunner gate;
  TemperatureRecalc recalc(nullptr, gate.runner());
  bool called = false;
  recalc.request(std::nullopt, [&](int) { called = true; });
  ASSERT_TRUE(test::wait_until([&] { return gate.call_count() == 1; }));
  recalc.request(4, [&](int) { called = true; });
  recalc.stop();
  // No permit was given, so the run can end only by noticing the stop flag.
  EXPECT_TRUE(recalc.wait(std::chrono::milliseconds(60000)));
  EXPECT_TRUE(gate.saw_stop);
  // Gives a callback that might still be queued for this thread its chance to run; without this
  // the check below could pass too early.
  QCoreApplication::processEvents();
  EXPECT_FALSE(called);
  EXPECT_EQ(gate.call_count(), 1u);
}

TEST_F(TemperatureRecalcTest, BackgroundRunWritesAndReportsItsCount) {
  const qint64 a = add_customer({{"temperature", ""}});
  // Without a runner argument the scheduler does the real calculation on the database, here on
  // another thread, hence the generous limit of the wait.
  TemperatureRecalc recalc;
  std::optional<int> got;
  recalc.request(a, [&](int n) { got = n; });
  ASSERT_TRUE(test::wait_until([&] { return got.has_value(); }, 60000));
  EXPECT_EQ(*got, 1);
  // No digest, no date and no event leave the lowest value.
  EXPECT_EQ(temp(a), QStringLiteral("冰"));
}

TEST(CustomersMeta, RecalculationSignalIsDeclared) {
  const QMetaObject& mo = TemperatureRecalc::staticMetaObject;
  // The lookup is by the text of the signature and gives -1 if there is none, so renaming the
  // signal or changing its parameter fails here.
  const int at = mo.indexOfSignal("recalc_done(int)");
  ASSERT_GE(at, 0);
  EXPECT_EQ(mo.method(at).methodType(), QMetaMethod::Signal);
}

}  // namespace
}  // namespace vm
