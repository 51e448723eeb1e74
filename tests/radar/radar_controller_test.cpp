// The window's side of the daily radar with a fake worker and shrunk timers: the run
// key and the day's marks, the burst of starts, the guard, the completion and the forced
// refresh; and the guard's rules on their own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QWidget>
#include <atomic>

#include "core/clock.h"
#include "core/edition.h"
#include "exhibitions/cluster_id.h"
#include "exhibitions/ex_index.h"
#include "radar/radar_controller.h"
#include "radar/radar_run_guard.h"
#include "radar/run_days.h"
#include "radar_fixture.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"
#include "widgets/msg_box.h"

namespace vm {
namespace {

// A fake worker stands in for the real search, so a test decides when a run ends and with what
// result. A start waits for the debounce, passes the guards and stores the day's key in
// radar_ran_today; the worker's finished signal then brings the toast and the refresh, and frees
// the key if the run failed. The guards also read the day's rows in daily_intel and the claims in
// radar_run_days, which some tests write beforehand. The last two tests call the guard's functions
// directly, without a window.
const QString kShow = QStringLiteral("2026越南国际机床展");
const QString kInd = QStringLiteral("工业/机床展");

// Ends its run with `result` once released (or stopped).
class FakeWorker : public DailyIntelWorker {
 public:
  // The base is built first and reads o while it is still whole; only then is o moved into opts.
  FakeWorker(RadarRunOptions o, bool result) : DailyIntelWorker(o), opts(std::move(o)), result_(result) {}
  RadarRunOptions opts;
  // Set by the test's thread and read by the worker's, hence atomic.
  std::atomic<bool> release{false};

 protected:
  // Spins until released or asked to stop, and reports its result either way, so a stopped run
  // still sends finished.
  void run() override {
    while (!release && !isInterruptionRequested()) QThread::yieldCurrentThread();
    Q_EMIT finished(result_);
  }

 private:
  bool result_;
};

class RadarControllerTest : public test::RadarTest {
 protected:
  void SetUp() override {
    RadarTest::SetUp();
    // Fixes the clock within kToday, so that the controller's day and the day(0) of the test rows
    // are the same.
    _set_beijing_time_for_tests(QDateTime(kToday, QTime(10, 0), Qt::UTC));
    Timings t = timings();
    // Short enough not to slow the tests, long enough for several starts in a row to fall within
    // it.
    t.radar_debounce = ms(20);
    set_timings(t);
    QDir().mkpath(QStringLiteral("config"));
    // A start is refused without its API keys, so both are set here.
    CONFIG.set("deepseek_api_key", "sk-a");
    CONFIG.set("zhipu_api_key", "zp-b");
    CONFIG.set("current_exhibition", kShow.toStdString());
    CONFIG.set("current_industry", kInd.toStdString());
    button = new QPushButton(&window);
    RadarControllerHooks h;
    h.show_toast = [this](const QString& s) { toasts << s; };
    h.refresh_all_ui = [this] { ++refreshes; };
    // next_result is read when the worker is made, so a test must set it before the start, not
    // before the end.
    h.make_worker = [this](const RadarRunOptions& o) {
      auto* w = new FakeWorker(o, next_result);
      workers << w;
      return w;
    };
    radar = new RadarController(&window, button, h);
  }
  void TearDown() override {
    // A worker still waiting would be destroyed as a running thread, which Qt ends with an abort.
    // Each one is released and waited for; those the controller has already deleted read as null.
    for (const QPointer<FakeWorker>& w : workers) {
      if (!w) continue;
      w->release = true;
      w->wait();
    }
    // The claim owner and the clock are process-wide and would carry over into the next test.
    _set_radar_claim_owner_for_tests({});
    _reset_time_offset();
    RadarTest::TearDown();
  }
  // Lets the debounce fire and the started worker end.
  void settle() {
    // 200 ms is ten times the debounce. It is used where a test must show that no further run
    // starts, as there is no event to wait for.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  // Waits for the refresh and not for the thread's end, because the completion reaches the window
  // through the event loop after run() has sent its signal.
  void finish_last() {
    ASSERT_FALSE(workers.isEmpty());
    const int before = refreshes;
    workers.back()->release = true;
    ASSERT_TRUE(test::wait_until([&] { return refreshes > before; }, 30000));
  }
  // The key the controller should store for the default show and industry; day, tenant, show and
  // industry all go into it.
  QString key() const { return radar_run_key(day(0), current_tenant_id(), kShow, kInd); }
  // Reads the setting through the guard's own reader, so marks of another day or of the wrong
  // shape come back as no keys.
  QStringList stored_keys() const { return _read_radar_ran_today(CONFIG.get("radar_ran_today"), day(0)).keys; }

  QWidget window;
  QPushButton* button = nullptr;
  RadarController* radar = nullptr;
  QList<QPointer<FakeWorker>> workers;  // a replaced worker is deleted by the controller
  QStringList toasts;
  int refreshes = 0;
  bool next_result = true;
  test::LogCapture log;
};

TEST_F(RadarControllerTest, ABurstStartsOneRunAndTheDayIsGuarded) {
  // All five fall within one debounce and end in a single run.
  for (int i = 0; i < 5; ++i) radar->start_daily_intel();
  ASSERT_TRUE(test::wait_until([&] { return workers.size() == 1; }));
  settle();
  EXPECT_EQ(workers.size(), 1);
  EXPECT_FALSE(button->isEnabled());
  EXPECT_EQ(button->text(), "⏳");
  // The key is stored while the run is still going, not at its end.
  EXPECT_EQ(stored_keys(), QStringList{key()});
  finish_last();
  EXPECT_EQ(button->text(), "📡");
  // The fake worker stores no rows, so the toast for an empty result is shown. The run counts as
  // successful all the same and keeps the day.
  EXPECT_EQ(toasts.last(), "⚠️ 扫描完毕。若频繁出现此提示，请检查网络或黑框日志中搜索引擎是否交白卷。");
  // Ran today: guarded, with the line written once whatever the context.
  radar->start_daily_intel();
  radar->start_daily_intel();
  settle();
  EXPECT_EQ(workers.size(), 1);
  EXPECT_EQ(log.count("[雷达监控] 这个展会/行业今天已经跑过雷达，不重复跑。"), 1);
}

// Within one debounce the later ordinary start replaces the earlier one, so B runs and A never
// does. After a forced start the rule turns round: C stays and D is dropped, together with its
// arguments.
TEST_F(RadarControllerTest, TheLastOfABurstRunsButAForcedStartIsNeverReplaced) {
  radar->start_daily_intel(QStringLiteral("A展"), kInd);
  radar->start_daily_intel(QStringLiteral("B展"), kInd);
  ASSERT_TRUE(test::wait_until([&] { return workers.size() == 1; }));
  EXPECT_EQ(workers[0]->opts.force_ex, "B展");
  finish_last();
  radar->start_daily_intel(QStringLiteral("C展"), kInd, true, true);
  radar->start_daily_intel(QStringLiteral("D展"), kInd);
  ASSERT_TRUE(test::wait_until([&] { return workers.size() == 2; }));
  // The show and both flags must come from the same start; a mix would run D with C's force.
  EXPECT_EQ(workers[1]->opts.force_ex, "C展");
  EXPECT_TRUE(workers[1]->opts.force_run);
  EXPECT_TRUE(workers[1]->opts.all_inds);
}

// The same signal is logged in both kinds of run, but only the forced one, which the user is
// waiting for, turns it into a toast with the 📡 mark.
TEST_F(RadarControllerTest, AForcedRunShowsItsProgressTheDailyRunOnlyLogsIt) {
  radar->start_daily_intel();
  ASSERT_TRUE(test::wait_until([&] { return workers.size() == 1; }));
  Q_EMIT workers.back()->progress(0, QStringLiteral("正在扫描【每日】"));
  ASSERT_TRUE(test::wait_until([&] { return log.contains(QStringLiteral("[雷达进度] 正在扫描【每日】")); }));
  finish_last();
  // Checked after the run has ended, when a toast for this progress would have arrived.
  EXPECT_FALSE(toasts.contains(QStringLiteral("📡 正在扫描【每日】")));

  radar->start_daily_intel(kShow, kInd, true, true);
  ASSERT_TRUE(test::wait_until([&] { return workers.size() == 2; }));
  Q_EMIT workers.back()->progress(0, QStringLiteral("正在指令 AI 自动全网深搜..."));
  EXPECT_TRUE(test::wait_until([&] { return toasts.contains(QStringLiteral("📡 正在指令 AI 自动全网深搜...")); }));
  EXPECT_TRUE(log.contains(QStringLiteral("[雷达进度] 正在指令 AI 自动全网深搜...")));
  finish_last();
}

TEST_F(RadarControllerTest, AFailedRunFreesEveryMarkOfTheDay) {
  // Yesterday's key beside today's under today's date, to show that the release goes by each key's
  // own day.
  ojson stored = {{"date", day(0).toStdString()}, {"keys", {"2026-05-19|x|y|z", key().toStdString()}}};
  CONFIG.set("radar_ran_today", stored);
  // The stored key has no row of today behind it: released, and the run starts.
  next_result = false;
  radar->start_daily_intel();
  ASSERT_TRUE(test::wait_until([&] { return workers.size() == 1; }));
  EXPECT_TRUE(log.contains("[雷达锁] 今日任务锁没有对应情报，已自动释放（可重跑）"));
  finish_last();
  EXPECT_TRUE(log.contains("[雷达锁] 本次未成功，已释放今日任务锁（可重跑）"));
  EXPECT_EQ(stored_keys(), QStringList{"2026-05-19|x|y|z"});  // only keys of today go
  EXPECT_EQ(CONFIG.get("radar_ran_today")["keys"], ojson::array({"2026-05-19|x|y|z"}));
  // The marks kept in memory must go too, or the next start in this program would still be
  // refused.
  EXPECT_TRUE(radar->_radar_checked_today.isEmpty());
  // The radar's rows of today of the context: counted in the toast, and they keep a
  // stored key; a pasted article's row is neither.
  conn()->execute("INSERT INTO daily_intel (intel_date, target_exhibition, industry, content, cluster_id) "
                  "VALUES (?, ?, ?, 'x', ?)",
                  {day(0), kShow, kInd, radar_cluster_id(kShow)});
  // No cluster_id here: this row is the pasted article, and the toast below counts 1, not 2.
  conn()->execute("INSERT INTO daily_intel (intel_date, target_exhibition, industry, content) VALUES (?, ?, ?, 'y')",
                  {day(0), kShow, kInd});
  conn()->commit();
  next_result = true;
  // Starts without any release in between, since the failed run left no mark of today.
  radar->start_daily_intel();
  ASSERT_TRUE(test::wait_until([&] { return workers.size() == 2; }));
  finish_last();
  EXPECT_EQ(toasts.last(), "✅ 雷达扫描完毕，今日入库 1 条新鲜情报");
}

// A program killed before its radar search answered leaves the day's stored key and its
// claim of the pair behind. The next program finds that run never ended and runs again;
// a claim whose search had answered keeps the day.
TEST_F(RadarControllerTest, AClaimLeftByAKilledRunUsesUpTheDayOnlyOnceItsSearchAnswered) {
  const QString ind_key = intel_industry_key(kShow, kInd);
  // The answered case comes first: the other one ends in a successful run, and that alone would
  // guard the day for the rest of this program, whatever the claim says.
  for (const bool answered : {true, false}) {
    conn()->execute("DELETE FROM radar_run_days");
    conn()->commit();
    // The claim is written under another owner's name, then the name is reset, so the controller
    // meets it as one left by a different program.
    _set_radar_claim_owner_for_tests(QStringLiteral("killed-run"));
    ASSERT_TRUE(_radar_mark_run(conn()->raw(), day(0), kShow, ind_key));
    // Marks the claim as answered, the one difference between the two passes.
    if (answered) _radar_settle_run(conn()->raw(), day(0), kShow, ind_key);
    _set_radar_claim_owner_for_tests({});
    CONFIG.set("radar_ran_today", {{"date", day(0).toStdString()}, {"keys", {key().toStdString()}}});
    log.clear();
    // Workers of the earlier pass stay in the list, so only the growth is compared.
    const qsizetype before = workers.size();
    radar->start_daily_intel();
    settle();
    EXPECT_EQ(workers.size(), before + (answered ? 0 : 1)) << answered;
    EXPECT_EQ(log.contains("[雷达锁] 今日任务锁没有对应情报，已自动释放（可重跑）"), !answered) << answered;
    EXPECT_EQ(log.contains("[雷达监控] 这个展会/行业今天已经跑过雷达，不重复跑。"), answered) << answered;
    if (!answered) finish_last();
  }
}

// The worker is never released before the time runs out, so the first refresh can only come from
// the watchdog. The window is then free again and the key is gone, though the thread goes on.
TEST_F(RadarControllerTest, TheWatchdogEndsTheRunForTheWindowAndTheWorkerStillReports) {
  Timings t = timings();
  t.radar_watchdog = ms(50);
  set_timings(t);
  radar->start_daily_intel();
  ASSERT_TRUE(test::wait_until([&] { return refreshes == 1; }, 30000));
  EXPECT_TRUE(button->isEnabled());
  EXPECT_TRUE(stored_keys().isEmpty());
  // A start while the worker still runs is refused at the run-in-progress guard.
  radar->start_daily_intel();
  ASSERT_TRUE(test::wait_until([&] { return log.contains("[雷达监控] 雷达正在搜索中，防重复点击锁已生效..."); }));
  EXPECT_EQ(workers.size(), 1);
  finish_last();
  // One toast from the watchdog and one from the late report.
  EXPECT_EQ(toasts.size(), 2);
  // The late result was true, yet it does not bring the day's key back.
  EXPECT_TRUE(stored_keys().isEmpty());
}

TEST_F(RadarControllerTest, MissingKeysAndOddSettings) {
  // One missing key is enough to refuse the start, even with the other one set.
  CONFIG.set("zhipu_api_key", "");
  radar->start_daily_intel();
  settle();
  EXPECT_TRUE(workers.isEmpty());
  EXPECT_TRUE(log.contains("[雷达监控] 未配置 API Key，雷达拒绝启动。"));
  CONFIG.set("zhipu_api_key", "zp-b");
  // A stored mark of the wrong type reads as empty; a text count is counted.
  CONFIG.set("radar_ran_today", ojson::array({"x"}));
  // The stored "1" is read as a number and this start makes it 2, so the toast says 2 of 3.
  CONFIG.set("temp_markets", {{kShow.toStdString(), {{"count", "1"}, {"added", "2026-05-01"}}}});
  radar->start_daily_intel();
  ASSERT_TRUE(test::wait_until([&] { return workers.size() == 1; }));
  EXPECT_EQ(toasts.value(0), "「" + kShow + "」是临时市场，本次雷达会产生费用（第 2/3 次）");
  // Counting changes the entry in place and keeps its other fields.
  EXPECT_EQ(CONFIG.get("temp_markets")[kShow.toStdString()]["added"], "2026-05-01");
  EXPECT_EQ(stored_keys(), QStringList{key()});
}

// The stored 2 makes this the third start, which opens a question. Turning it down means no worker
// and no key for the day, but the start stays counted.
TEST_F(RadarControllerTest, TheThirdStartOfAHandAddedMarketAsks) {
  CONFIG.set("temp_markets", {{kShow.toStdString(), {{"count", 2}}}});
  // The box blocks in an event loop of its own, so the answer must be scripted before the start.
  test::ModalScript script;
  script.then([](QWidget* w) {
    auto* box = qobject_cast<MsgBox*>(w);
    // Another window may come up first; it is left alone and reported as not handled.
    if (!box) return false;
    box->reject();
    return true;
  });
  radar->start_daily_intel();
  ASSERT_TRUE(test::wait_until([&] { return log.contains("本次不搜索（用户选择不保留）"); }));
  EXPECT_TRUE(workers.isEmpty());
  EXPECT_EQ(CONFIG.get("temp_markets")[kShow.toStdString()]["count"], 3);
  EXPECT_TRUE(stored_keys().isEmpty());
}

// The refresh itself deletes nothing: the day's rows and pushes stay until the forced run
// has stored what replaces them.
TEST_F(RadarControllerTest, AForcedRefreshStartsAForcedRunAndLeavesTheDayToIt) {
  // One row and the push made from it, both of today and of the same show, are what the refresh
  // must leave in place.
  auto c = conn();
  const qint64 id = c->execute("INSERT INTO daily_intel (intel_date, target_exhibition, industry, content, cluster_id) "
                               "VALUES (?, ?, ?, 'x', ?)",
                               {day(0), kShow, kInd, radar_cluster_id(kShow)})
                        .lastrowid();
  c->execute("INSERT INTO customer_intel (customer_id, intel_id, intel_date, target_exhibition, industry, cluster_id) "
             "VALUES (1, ?, ?, ?, ?, ?)",
             {id, day(0), kShow, kInd, radar_cluster_id(kShow)});
  c->commit();
  // Today's key is already stored, which would stop an ordinary start; the forced one must go
  // through.
  CONFIG.set("radar_ran_today", {{"date", day(0).toStdString()}, {"keys", {key().toStdString()}}});
  test::ModalScript script;
  script.then([](QWidget* w) {
    auto* box = qobject_cast<MsgBox*>(w);
    if (!box) return false;
    box->accept();
    return true;
  });
  radar->_force_refresh_radar();
  ASSERT_TRUE(test::wait_until([&] { return workers.size() == 1; }, 30000));
  // Both flags are set by the refresh itself, together with the current show and industry.
  EXPECT_TRUE(workers[0]->opts.force_run);
  EXPECT_TRUE(workers[0]->opts.all_inds);
  EXPECT_EQ(workers[0]->opts.force_ex, kShow);
  EXPECT_EQ(workers[0]->opts.force_ind, kInd);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM daily_intel"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer_intel"), 1);
  EXPECT_TRUE(log.contains("====== [手动指令] 老板强行触发了 [" + kInd + " - " + kShow + "] 雷达刷新！ ======"));

  // While it runs, a second refresh only warns.
  test::ModalScript warn;
  QString title;
  warn.then([&](QWidget* w) {
    auto* box = qobject_cast<MsgBox*>(w);
    if (!box) return false;
    title = box->windowTitle();
    box->accept();
    return true;
  });
  radar->_force_refresh_radar();
  // Can be checked at once: the warning is modal, so the call returns only after the script has
  // closed it.
  EXPECT_EQ(title, "雷达运行中");
}

// Anything but today's date with a list of keys reads as empty, so yesterday's marks lapse by
// themselves. Within the list a repeated key counts once and the number 7 becomes the text "7".
TEST(RadarRunGuard, StoredMarksReadAndRelease) {
  const QString today = QStringLiteral("2026-05-20");
  struct Case {
    ojson stored;
    QStringList keys;
  } cases[] = {
      {nullptr, {}},
      {ojson::array({"2026-05-20|a"}), {}},
      {{{"date", "2026-05-19"}, {"keys", {"2026-05-19|a"}}}, {}},
      {{{"date", "2026-05-20"}, {"keys", "2026-05-20|a"}}, {}},
      {{{"date", "2026-05-20"}, {"keys", {"2026-05-20|a", "2026-05-20|a", 7}}}, {"2026-05-20|a", "7"}},
  };
  for (const Case& c : cases) EXPECT_EQ(_read_radar_ran_today(c.stored, today).keys, c.keys) << c.stored.dump();
  // With no key of today to free there is no result, which tells the caller that nothing needs
  // saving.
  EXPECT_FALSE(_release_today_keys({{"date", "2026-05-19"}, {"keys", {"2026-05-19|a"}}}, today));
  EXPECT_FALSE(_release_today_keys(ojson::array(), today));
  // A key's targets are kept with it and go with it; what is not a list of pairs is none.
  const ojson pairs = ojson::array({ojson::array({"展A", "行业K"})});
  ojson with_targets = {{"date", "2026-05-20"}, {"keys", {"2026-05-20|a", "2026-05-19|b"}}, {"targets", ojson::object()}};
  // Three kinds of entry: one whose key is listed, one whose key is not, and one that isn't a list
  // of pairs. Only the first is read.
  with_targets["targets"]["2026-05-20|a"] = pairs;
  with_targets["targets"]["2026-05-20|gone"] = pairs;
  with_targets["targets"]["2026-05-19|b"] = ojson::array({"not a pair"});
  const RadarRanToday read = _read_radar_ran_today(with_targets, today);
  EXPECT_EQ(read.targets.value("2026-05-20|a"), (RadarTargets{{"展A", "行业K"}}));
  EXPECT_EQ(read.targets.size(), 1);
  EXPECT_EQ(read.to_json()["targets"], ojson({{"2026-05-20|a", pairs}}));
  // The release works on the stored value itself and not on what was read from it, so the odd
  // entry of the other day comes through unchanged, while both entries of today go.
  const auto r = _release_today_keys(with_targets, today);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["keys"], ojson::array({"2026-05-19|b"}));
  EXPECT_EQ((*r)["date"], "2026-05-20");
  EXPECT_EQ((*r)["targets"], ojson({{"2026-05-19|b", ojson::array({"not a pair"})}}));
}

// The result is the count including this start: 2 gives 3, " 4 " gives 5, and an empty or null
// entry gives 1. A market that isn't listed gives no count, as does a setting that is no object,
// and such a start is not limited here. Text that is no number, or an entry that is text, throws.
TEST(RadarRunGuard, HandAddedMarketCounts) {
  struct Case {
    ojson temp;
    std::optional<int> count;
    bool throws;
  } cases[] = {
      {{{"M", {{"count", 2}}}}, 3, false},
      {{{"M", ojson::object()}}, 1, false},
      {{{"M", nullptr}}, 1, false},
      {{{"M", {{"count", " 4 "}}}}, 5, false},
      {{{"M", {{"count", "many"}}}}, std::nullopt, true},
      {{{"M", "text"}}, std::nullopt, true},
      {{{"N", {{"count", 2}}}}, std::nullopt, false},
      {ojson::array(), std::nullopt, false},
  };
  // Not const, because the function writes the new count and the day into the setting it is given.
  for (Case& c : cases) {
    SCOPED_TRACE(c.temp.dump());
    if (c.throws) {
      EXPECT_THROW(_count_temp_market_start(c.temp, "M", "2026-05-20"), std::exception);
      continue;
    }
    EXPECT_EQ(_count_temp_market_start(c.temp, "M", "2026-05-20"), c.count);
    // Only a counted start leaves its day behind; without a count there is no entry to look at.
    if (c.count) {
      EXPECT_EQ(c.temp["M"]["last_run"], "2026-05-20");
    }
  }
}

}  // namespace
}  // namespace vm
