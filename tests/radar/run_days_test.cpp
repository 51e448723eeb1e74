// The run-day record: one row per day, exhibition and industry key, first mark kept,
// exact keys, silent reads, and a mark that survives other writers of the program.
#include <QDateTime>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/clock.h"
#include "db/write_lock.h"
#include "intel/intel_fixture.h"
#include "radar/run_days.h"
#include "support/log_capture.h"

namespace vm {
namespace {

using namespace std::chrono_literals;

const QString kFail = QStringLiteral("[雷达标记] 写入失败：");

class RunDays : public test::IntelDbTest {
 protected:
  void TearDown() override {
    _set_radar_claim_owner_for_tests({});
    _reset_time_offset();
    IntelDbTest::TearDown();
  }
  DbConnection& db() { return conn()->raw(); }
  static QDateTime at(const char* text) {
    return naive_from_string(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  }
};

TEST_F(RunDays, TheFirstMarkOfADayStaysAndKeysAreExact) {
  test::LogCapture log;
  _set_beijing_time_for_tests(at("2026-05-20 09:00:00"));
  _radar_mark_run(db(), "2026-05-20", "越南国际机床展", "工业/机床展");
  _set_beijing_time_for_tests(at("2026-05-20 15:30:00"));
  _radar_mark_run(db(), "2026-05-20", "越南国际机床展", "工业/机床展");
  EXPECT_EQ(log.count(kFail), 0) << log.lines().join("\n").toStdString();
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM radar_run_days"), 1);
  // The pinned clock runs on from its moment: the first mark's hour, not the second's.
  EXPECT_TRUE(text("SELECT created_at FROM radar_run_days").startsWith(QStringLiteral("2026-05-20 09:")));
  EXPECT_FALSE(db().in_transaction());

  struct Case {
    QString day, ex, industry;
    bool ran;
  };
  const std::vector<Case> cases = {
      {"2026-05-20", "越南国际机床展", "工业/机床展", true},
      {"2026-05-20", "越南国际机床展", "食品饮料展", false},
      {"2026-05-21", "越南国际机床展", "工业/机床展", false},
      {"2026-05-20", "越南国际机床展 ", "工业/机床展", false},
      {"2026-05-20", "越南国际机床", "工业/机床展", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(_radar_ran_today(db(), c.day, c.ex, c.industry), c.ran) << c.ex.toStdString() << c.day.toStdString();
}

// A claim is the day's run once its search has answered, or while the run that made it
// may still be going on (this process). A claim left by a run of another process that
// never answered (killed before the answer, the machine went down) no longer counts, and
// the next mark takes it over.
TEST_F(RunDays, AClaimWhoseRunNeverEndedInAnotherProcessDoesNotCount) {
  const QString day = QStringLiteral("2026-05-20");
  struct Case {
    const char* what;
    const char* by;    // the run that claims: "" this process, else the name of an ended one
    bool settled;      // its search answered
    bool counts;       // for this process afterwards
  };
  const Case cases[] = {
      {"this process, running", "", false, true},
      {"this process, answered", "", true, true},
      {"ended process, answered", "ended-run", true, true},
      {"ended process, never answered", "ended-run", false, false},
  };
  for (const Case& c : cases) {
    conn()->execute("DELETE FROM radar_run_days");
    conn()->commit();
    _set_radar_claim_owner_for_tests(QString::fromLatin1(c.by));
    ASSERT_TRUE(_radar_mark_run(db(), day, "上海机床展", "机床")) << c.what;
    if (c.settled) _radar_settle_run(db(), day, "上海机床展", "机床");
    _set_radar_claim_owner_for_tests({});
    EXPECT_EQ(_radar_ran_today(db(), day, "上海机床展", "机床"), c.counts) << c.what;
    // A new start claims the pair only where the old claim no longer counts, and that
    // claim is then its own.
    EXPECT_EQ(_radar_mark_run(db(), day, "上海机床展", "机床"), !c.counts) << c.what;
    EXPECT_TRUE(_radar_ran_today(db(), day, "上海机床展", "机床")) << c.what;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM radar_run_days"), 1) << c.what;
  }
  // Taking back a claim (the run stopped or got no answer) leaves no trace of it.
  conn()->execute("DELETE FROM radar_run_days");
  conn()->commit();
  _radar_mark_run(db(), day, "上海机床展", "机床");
  _radar_unmark_run(db(), day, "上海机床展", "机床");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM radar_run_days"), 0);
}

TEST_F(RunDays, AMarkAfterMidnightKeepsTheRunsDay) {
  _set_beijing_time_for_tests(at("2026-05-21 00:00:05"));
  _radar_mark_run(db(), "2026-05-20", "上海机床展", "机床");
  EXPECT_TRUE(text("SELECT run_date || '|' || created_at FROM radar_run_days")
                  .startsWith(QStringLiteral("2026-05-20|2026-05-21 00:")));
}

TEST_F(RunDays, AMissingTableOrAClosedConnectionNeverStopsTheTask) {
  conn()->execute("DROP TABLE radar_run_days");
  conn()->commit();
  test::LogCapture log;
  EXPECT_FALSE(_radar_ran_today(db(), "2026-05-20", "上海机床展", "机床"));
  EXPECT_TRUE(log.lines().isEmpty());
  _radar_mark_run(db(), "2026-05-20", "上海机床展", "机床");
  EXPECT_EQ(log.count(kFail), 1);
  EXPECT_TRUE(log.contains(kFail + QStringLiteral("no such table: radar_run_days")));
  EXPECT_FALSE(db().in_transaction());

  log.clear();
  const auto pooled = conn();
  pooled->hard_close();
  EXPECT_FALSE(_radar_ran_today(pooled->raw(), "2026-05-20", "上海机床展", "机床"));
  _radar_mark_run(pooled->raw(), "2026-05-20", "上海机床展", "机床");
  EXPECT_EQ(log.count(kFail), 1);
}

// Another writer of the program holds the write lock with its transaction open for far
// longer than a connection's busy wait: the mark waits for the lock instead of running
// into the database's own lock, and lands once the writer has committed.
TEST_F(RunDays, TheMarkWaitsForOtherWritersInsteadOfBeingLost) {
  std::atomic<bool> writing{false};
  std::thread writer([&] {
    WriteGuard guard;
    auto c = get_connection();
    c->execute("INSERT INTO radar_run_days (run_date, exhibition, industry, created_at) VALUES ('2026-05-20', "
               "'其他展', '其他', 'x')");
    writing = true;
    // Five busy waits: long past the point where a mark without the lock gives up.
    std::this_thread::sleep_for(5 * timings().db_busy_timeout);
    c->commit();
    _db_pool_close_thread();
  });
  while (!writing) std::this_thread::sleep_for(1ms);
  test::LogCapture log;
  _radar_mark_run(db(), "2026-05-20", "上海机床展", "机床");
  writer.join();
  EXPECT_FALSE(log.contains(kFail)) << log.lines().join("\n").toStdString();
  EXPECT_TRUE(_radar_ran_today(db(), "2026-05-20", "上海机床展", "机床"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM radar_run_days"), 2);
}

TEST_F(RunDays, TheMarkCommitsNothingButItself) {
  conn()->execute("INSERT INTO radar_run_days (run_date, exhibition, industry, created_at) VALUES ('2026-05-20', "
                  "'未提交', '其他', 'x')");
  test::LogCapture log;
  _radar_mark_run(db(), "2026-05-20", "上海机床展", "机床");
  EXPECT_EQ(log.count(kFail), 1);
  conn()->rollback();
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM radar_run_days"), 0);
  _radar_mark_run(db(), "2026-05-20", "上海机床展", "机床");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM radar_run_days"), 1);
}

}  // namespace
}  // namespace vm
