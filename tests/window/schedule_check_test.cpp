// The window's side of the monthly schedule check: when a check starts, what each outcome
// does to the month mark and the window, and the stop at the close.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/settings.h"
#include "core/timings.h"
#include "exhibitions/exh_fixture.h"
#include "exhibitions/org_schedules.h"
#include "exhibitions/schedule_check_worker.h"
#include "support/fake_ai_vendors.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"
#include "window/schedule_check.h"
#include "window/window_state.h"

namespace vm {
namespace {

using namespace std::chrono_literals;
using test::ev;

// Checks the monthly schedule check from the window's side, through the two ends of
// ScheduleCheckController. _check_monthly_schedule decides whether to start a worker thread, which
// searches the web and then asks the model, both answered by a fake vendor;
// _on_silent_schedule_update takes the outcome and is also called directly with made-up results.
// What ties them together is the last_schedule_check_month setting, compared with the Beijing
// clock that the tests set. The worker's thread pointer goes null once a finished thread is gone,
// and the tests wait for that before the next start.
const std::string SEARCH_PATH = "/v1/tools/search";

// One company, one industry, one brand and one event, so only the date varies. Company and
// industry equal the host company and current industry set in SetUp.
ojson qingke_doc(const char* date) {
  return {{"company", "青柯"},
          {"industries", {{"机床", {{"brand", "青机"}, {"events", ojson::array({ev("上海国际机床展", date)})}}}}}};
}

// The fixture replaces the two window hooks with recorders, so calls holds which of them ran and
// in what order. The controller works on the fixture's own WorkerRef, which lets a test see, drop
// or stop the thread it started.
class ScheduleCheckWindowTest : public test::ExhTest {
 protected:
  void SetUp() override {
    // A short search timeout and a 1 ms pause after errors keep the failing cases quick.
    Timings t;
    t.web_search_timeout = 3000ms;
    t.ds_error_pause = 1ms;
    set_timings(t);
    ds.start();
    CONFIG.set("deepseek_api_key", "sk-check-key-00001111");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
    CONFIG.set("host_company_name", "青柯");
    CONFIG.set("view_mode", "project");
    CONFIG.set("current_industry", "机床");
    // One minute before the month ends: the current month is 2026-03, and a result two minutes
    // later falls in 2026-04.
    _set_beijing_time_for_tests(QDateTime(QDate(2026, 3, 31), QTime(23, 59)));
    check.hooks._reload_exhibitions = [this] { calls << "reload"; };
    check.hooks._refresh_all_ui = [this] { calls << "refresh"; };
  }
  void TearDown() override {
    ds.stop();
    // Clock and timings are shared by the whole process, so both go back to normal for the tests
    // that follow.
    _reset_time_offset();
    set_timings(Timings{});
  }
  // True only while the thread object exists, so it is read right after the start, before a
  // finished thread can go away.
  bool started() const { return !worker.thread.isNull(); }

  test::FakeVendor ds;
  WorkerRef worker;
  // Declared after worker because it is built from it; members are initialised in order of
  // declaration.
  ScheduleCheckController check{worker};
  QStringList calls;
};

TEST_F(ScheduleCheckWindowTest, AStartNeedsAnOpenMonthAndTheFirstVendorsKey) {
  struct Case {
    const char* name;
    const char* mark;
    const char* key;
    bool starts;
  };
  // With the clock in 2026-03, a mark of 2026-03 means done, while 2026-02 or an empty mark means
  // due. A key of blanks counts as no key.
  const std::vector<Case> cases = {
      {"this_month_done", "2026-03", "sk-check-key-00001111", false},
      {"no_key", "", "  ", false},
      {"first_check_ever", "", "sk-check-key-00001111", true},
      {"last_month_done", "2026-02", "sk-check-key-00001111", true},
  };
  // The search finds something, so the check goes on to the model, whose empty object means that
  // no date changed.
  ds.set_default(SEARCH_PATH, test::json_reply(200, R"({"data":[{"title":"t","content":"排期","url":"https://a.cn"}]})"));
  ds.set_default("/chat/completions", test::chat_reply("{}"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CONFIG.set("last_schedule_check_month", c.mark);
    CONFIG.set("deepseek_api_key", c.key);
    worker = {};
    check._check_monthly_schedule();
    EXPECT_EQ(started(), c.starts);
    if (!c.starts) {
      EXPECT_EQ(CONFIG.get_string("last_schedule_check_month"), QString::fromUtf8(c.mark));
      continue;
    }
    // No changed date closes the month; the finished thread goes away by itself.
    ASSERT_TRUE(test::wait_until([&] { return CONFIG.get_string("last_schedule_check_month") == "2026-03"; }, 20000));
    ASSERT_TRUE(test::wait_until([&] { return worker.thread.isNull(); }, 20000));
    EXPECT_TRUE(calls.isEmpty());
  }
}

TEST_F(ScheduleCheckWindowTest, Outcomes) {
  // Here mark is the value expected afterwards, calls the hooks in their expected order, and a
  // null log means that no line about the check may appear.
  struct Case {
    const char* name;
    const char* view_mode;
    bool has_update;
    const char* msg;
    const char* mark;
    QStringList calls;
    const char* log;
  };
  const std::vector<Case> cases = {
      {"network_error", "project", false, "NETWORK_ERROR", "", {}, "[排期巡检] 网络异常，本月巡检未完成，下次启动将继续重试。"},
      {"nothing_changed", "project", false, "", "2026-04", {}, nullptr},
      {"changed_project", "project", true, "自动更新了排期：\n上海国际机床展 变更为 2026.9.1-9.3", "2026-04",
       {"reload", "refresh"}, "====== [后台静默巡检] ======\n自动更新了排期：\n上海国际机床展 变更为 2026.9.1-9.3\n======================="},
      {"changed_custom", "custom", true, "自动更新了排期：\nx 变更为 y", "2026-04", {"reload", "refresh"}, "====== [后台静默巡检] ======"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CONFIG.set("view_mode", c.view_mode);
    CONFIG.set("last_schedule_check_month", "");
    CONFIG.set("exhibition_schedules", ojson::object());
    // The schedule was read before the check rewrote it.
    write_twin(QINGKE_SCHEDULE_PATH, qingke_doc("2026.8.1-8.3"));
    (void)_load_org_events(QStringLiteral("project"));
    // The old dates were loaded between the two writes, so a copy kept from that read would put
    // 2026.8.1-8.3 into the settings and fail the date check below.
    write_twin(QINGKE_SCHEDULE_PATH, qingke_doc("2026.9.1-9.3"));
    // The result arrives after midnight: the new month is recorded.
    _set_beijing_time_for_tests(QDateTime(QDate(2026, 4, 1), QTime(0, 1)));
    calls.clear();
    test::LogCapture log;
    check._on_silent_schedule_update(c.has_update, QString::fromUtf8(c.msg));
    EXPECT_EQ(CONFIG.get_string("last_schedule_check_month"), QString::fromUtf8(c.mark));
    EXPECT_EQ(calls, c.calls);
    if (c.log) {
      EXPECT_TRUE(log.contains(QString::fromUtf8(c.log)));
    } else {
      EXPECT_TRUE(log.lines().filter(QStringLiteral("巡检")).isEmpty());
    }
    const ojson sched = CONFIG.get("exhibition_schedules");
    const bool project_sync = QString::fromUtf8(c.name) == QLatin1String("changed_project");
    // Only the project view copies the new date into the settings; the custom view runs the same
    // hooks but adds no entry. The contains test comes first because a const JSON object must not
    // be indexed with a missing key.
    EXPECT_EQ(sched.contains("上海国际机床展") ? sched["上海国际机床展"] : ojson(""), project_sync ? "2026.9.1-9.3" : "");
    _set_beijing_time_for_tests(QDateTime(QDate(2026, 3, 31), QTime(23, 59)));
  }
}

// An offline start (the search fails or finds nothing) leaves the month open for the next.
TEST_F(ScheduleCheckWindowTest, AnOfflineCheckLeavesTheMonthOpen) {
  // A server error and an empty result list must end alike: logged as a network failure, with the
  // mark still at 2026-02.
  for (const test::ScriptedReply& search : {test::json_reply(500, "{}"), test::json_reply(200, R"({"data":[]})")}) {
    ds.set_default(SEARCH_PATH, search);
    CONFIG.set("last_schedule_check_month", "2026-02");
    worker = {};
    test::LogCapture log;
    check._check_monthly_schedule();
    ASSERT_TRUE(started());
    ASSERT_TRUE(test::wait_until([&] { return log.contains(QStringLiteral("[排期巡检] 网络异常，本月巡检未完成，下次启动将继续重试。")); }, 20000));
    EXPECT_EQ(CONFIG.get_string("last_schedule_check_month"), QStringLiteral("2026-02"));
    ASSERT_TRUE(test::wait_until([&] { return worker.thread.isNull(); }, 20000));
  }
}

TEST_F(ScheduleCheckWindowTest, TheCloseStopsARunningCheckWhichThenWritesNothing) {
  write_twin(QINGKE_SCHEDULE_PATH, qingke_doc("2026.8.1-8.3"));
  const QByteArray before = wf.read(QINGKE_SCHEDULE_PATH + ".bin");
  test::ScriptedReply held = test::json_reply(200, R"({"data":[{"title":"t","content":"上海国际机床展 2026.9.1","url":"https://a.cn"}]})");
  // The answer is held back until release, which keeps the check inside its search.
  held.hang = true;
  ds.set_default(SEARCH_PATH, held);
  ds.set_default("/chat/completions", test::chat_reply("{\"上海国际机床展\": \"2026.9.1-9.3\"}"));
  CONFIG.set("last_schedule_check_month", "");
  check._check_monthly_schedule();
  ASSERT_TRUE(started());
  // The request must have arrived before the stop, or the test would not cover a search under way.
  ASSERT_TRUE(test::wait_until([&] { return ds.count(SEARCH_PATH) > 0; }, 20000));
  // The stop ends the search under way: the held answer is never needed.
  worker.stop();
  QThread* t = worker.thread.data();
  // The wait has to succeed while the answer is still held, which shows that the stop itself ended
  // the search.
  ASSERT_TRUE(t->wait(20000));
  ds.release();
  ASSERT_TRUE(test::wait_until([&] { return worker.thread.isNull(); }, 20000));
  EXPECT_EQ(CONFIG.get_string("last_schedule_check_month"), QString());
  EXPECT_EQ(wf.read(QINGKE_SCHEDULE_PATH + ".bin"), before);
  // The model was ready with a changed date, 2026.9.1-9.3. It was never asked, so the mark stays
  // empty and the schedule file keeps its bytes.
  EXPECT_EQ(ds.count("/chat/completions"), 0);
}

}  // namespace
}  // namespace vm
