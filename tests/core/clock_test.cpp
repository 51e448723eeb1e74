#include <gtest/gtest.h>

#include <ctime>

#include "core/clock.h"
#include "core/config_store.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"
#include "support/modal_helpers.h"
#include "support/work_folder.h"

using namespace vm;
using vm::test::LogCapture;
using vm::test::LoopbackServer;

namespace {

class ClockTest : public vm::test::WorkFolderTest {
 protected:
  ClockTest() { _reset_time_offset(); }
  ~ClockTest() override { _reset_time_offset(); }
  void serve_date(const std::string& date) {
    server.http().Get("/", [date](const httplib::Request&, httplib::Response& res) {
      if (!date.empty()) res.set_header("Date", date);
      res.set_content("ok", "text/plain");
    });
    server.start();
    CONFIG.set("network_probe_url", (server.base_url() + "/").toStdString());
  }
  LoopbackServer server;
};

QString http_date(const QDateTime& utc) {
  return QLocale::c().toString(utc, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
}

}  // namespace

TEST(ClockParse, HttpDates) {
  struct Case { const char* in; const char* beijing; };
  const Case cases[] = {
      {"Fri, 18 Dec 2026 16:00:00 GMT", "2026-12-19 00:00:00"},
      {"Mon, 01 Jan 2024 00:00:05 GMT", "2024-01-01 08:00:05"},
      {"Friday, 18-Dec-26 16:00:00 GMT", nullptr},
      {"Fri Dec 18 16:00:00 2026", nullptr},
      {"Fri, 31 Feb 2026 16:00:00 GMT", nullptr},
  };
  for (const Case& c : cases) {
    const auto r = parse_http_date_beijing(QString::fromLatin1(c.in));
    if (!c.beijing) {
      EXPECT_FALSE(r) << c.in;
    } else {
      ASSERT_TRUE(r) << c.in;
      EXPECT_EQ(r->toString("yyyy-MM-dd HH:mm:ss"), QString::fromLatin1(c.beijing));
    }
  }
}

TEST_F(ClockTest, WithoutMeasurementTheLocalClockServes) {
  const QDateTime now = QDateTime::currentDateTime();
  EXPECT_LE(std::abs(now.time().msecsTo(get_beijing_time().time())), 2000);
}

// The kept offset gives the wall clock of the zone in force, on both sides of UTC.
TEST_F(ClockTest, LocalWallClockFollowsTheZone) {
  const QByteArray saved = qgetenv("TZ");
  for (const char* zone : {"Asia/Shanghai", "America/New_York", "UTC", "Asia/Kolkata"}) {
    qputenv("TZ", zone);
    tzset();
    _forget_local_zone();
    const QDateTime wall = QDateTime::currentDateTime();
    const QDateTime kept = local_wall_naive();
    EXPECT_EQ(kept.timeSpec(), Qt::UTC) << zone;
    EXPECT_LE(std::abs(QDateTime(wall.date(), wall.time(), Qt::UTC).msecsTo(kept)), 2000) << zone;
  }
  if (saved.isNull()) qunsetenv("TZ"); else qputenv("TZ", saved);
  tzset();
  _forget_local_zone();
}

TEST_F(ClockTest, AMeasurementCorrectsAWrongClockInFull) {
  // The site says it is three days and an hour later than this machine thinks.
  const QDateTime site_utc = QDateTime::currentDateTimeUtc().addDays(3).addSecs(3600);
  serve_date(http_date(site_utc).toStdString());
  LogCapture log;
  sync_network_time();
  ASSERT_EQ(log.count("[时间校准] 北京时间："), 1) << log.lines().join("\n").toStdString();
  const QDateTime expected = QDateTime(site_utc.date(), site_utc.time(), Qt::UTC).addSecs(8 * 3600);
  EXPECT_LE(std::abs(get_beijing_time().secsTo(expected)), 3);
  EXPECT_TRUE(log.lines().first().endsWith("秒"));
}

TEST_F(ClockTest, FailuresKeepTheLocalClock) {
  serve_date("Friday, 18-Dec-26 16:00:00 GMT");
  LogCapture log;
  sync_network_time();
  EXPECT_EQ(log.count("[时间校准失败] 自动降级为本地时间："), 1);
  server.stop();
  sync_network_time();  // nobody listens any more
  EXPECT_EQ(log.count("[时间校准失败] 自动降级为本地时间："), 2);
  EXPECT_LE(std::abs(QDateTime::currentDateTime().time().msecsTo(get_beijing_time().time())), 2000);
}

// Work waiting for the start-up clock check runs once it has ended, however it ends:
// after the job, or when the timer's owner goes before it fires. A waiter whose object
// has gone meanwhile is dropped; without a check pending nothing waits.
TEST_F(ClockTest, WaitersRunWhenTheCheckHasEnded) {
  int ran = 0;
  QObject waiter;
  EXPECT_FALSE(clock_check_pending());
  EXPECT_FALSE(defer_until_clock_checked(&waiter, [&] { ++ran; }));

  std::atomic_bool go{false};
  QObject owner;
  schedule_clock_check(&owner, std::chrono::milliseconds(0), [&] {
    while (!go.load()) std::this_thread::yield();
  });
  EXPECT_TRUE(clock_check_pending());
  EXPECT_TRUE(defer_until_clock_checked(&waiter, [&] { ++ran; }));
  auto gone = std::make_unique<QObject>();
  EXPECT_TRUE(defer_until_clock_checked(gone.get(), [&] { ran += 100; }));
  gone.reset();
  QCoreApplication::processEvents();  // the timer fires and the job starts
  EXPECT_TRUE(clock_check_pending());
  go = true;
  ASSERT_TRUE(vm::test::wait_until([&] { return ran > 0; }));
  EXPECT_FALSE(clock_check_pending());
  EXPECT_EQ(ran, 1);

  // The owner goes before its timer fires: the check ends all the same.
  auto early = std::make_unique<QObject>();
  schedule_clock_check(early.get(), std::chrono::hours(1));
  EXPECT_TRUE(defer_until_clock_checked(&waiter, [&] { ++ran; }));
  early.reset();
  EXPECT_FALSE(clock_check_pending());
  ASSERT_TRUE(vm::test::wait_until([&] { return ran == 2; }));
}

TEST(NaiveTime, ParsedTextsSubtractExactly) {
  const QDateTime a = naive_from_string("2026-03-29 01:30", "yyyy-MM-dd HH:mm");
  const QDateTime b = naive_from_string("2026-03-30 01:30", "yyyy-MM-dd HH:mm");
  EXPECT_EQ(a.secsTo(b), 86400);
  EXPECT_FALSE(naive_from_string("not a date", "yyyy-MM-dd").isValid());
}
