// Whole radar runs through the worker thread against the fake vendors: the schedule,
// the queries, the one paid search per cluster and industry, the distribution, the day's
// second run, a forced refresh, the fallback extraction and a stop during the search.
#include <gtest/gtest.h>

#include <QMetaMethod>

#include "ai/ai_gateway.h"
#include "core/clock.h"
#include "radar/daily_intel_worker.h"
#include "radar/radar_task.h"
#include "radar_fixture.h"
#include "support/log_capture.h"

namespace vm {
namespace {

// Each test scripts the fake vendor's replies, runs a worker to its end, then reads three kinds of
// evidence: the values the worker emitted, the calls counted per prompt marker, and the rows and
// log lines left behind. The fixture seeds two shows of one industry with identical dates and one
// customer each, so that by default both fall into one cluster. Search replies must be scripted
// before a worker starts. Call counts add up over a whole test, so later runs are checked against
// totals or a difference. One test skips the worker and drives the target runner directly.
const QString kInd = QStringLiteral("工业/机床展");
const QString kShowA = QStringLiteral("2026越南国际机床展");
const QString kShowB = QStringLiteral("2026越南河内工业装备展");
// Replies are chosen and calls counted by these prompt openings. The search and fallback texts
// look alike, but neither contains the other (顶级展会 against 顶级的展会), so their counts stay apart.
const std::string kSearchMarker = "你是顶级展会情报总监";
const std::string kFallbackMarker = "你是顶级的展会销售情报总监";
const std::string kJudgeMarker = "你是展会情报分发的边界裁判";

// Names the companies of both seeded customers, which lets one stored answer produce intel for two
// customers.
const QString kNews = QStringLiteral("海防精密机械有限公司与河内重工有限公司联合扩产新工厂，采购五轴加工中心十台");

// The two-argument arg() fills both %1 places and %2 in one pass, so a percent sequence inside the
// summary is not substituted again.
QString block(const QString& summary, const QString& date) {
  return QStringLiteral("[摘要] %1\n[发布] %2\n[国家] 越南\n[类别] customer_news\n[标签] 机床|买家\n[分数] 90\n"
                        "[来源] https://vnexpress.net/a\n📰【原文核心事实】\n%1")
      .arg(summary, date);
}

class RadarWorkerRun : public test::RadarTest {
 protected:
  void SetUp() override {
    RadarTest::SetUp();
    _set_beijing_time_for_tests(QDateTime(kToday, QTime(10, 0), Qt::UTC));
    qputenv("VELMORAN_DEV_RUN", "1");
    std::string queries;
    for (int i = 1; i <= 10; ++i) queries += "越南 机床 采购 q" + std::to_string(i) + "\n";
    vendor_answers(queries);
    ds.set_default_for("", kJudgeMarker, test::chat_reply("[]"));
    set("view_mode", "industry");
    set("current_industry", kInd.toStdString());
    ojson sched = ojson::object();
    // Both shows open in 21 days and close in 23; if today were 2026-05-10, the text would be
    // 2026.05.31-2026.06.02. The identical range keeps the two shows alike in everything but name
    // and customer.
    const QString dates = kToday.addDays(21).toString("yyyy.MM.dd") + "-" + kToday.addDays(23).toString("yyyy.MM.dd");
    sched[kShowA.toStdString()] = dates.toStdString();
    sched[kShowB.toStdString()] = dates.toStdString();
    set("exhibition_schedules", sched);
    customer_of(kShowA, QStringLiteral("海防精密机械有限公司"));
    customer_of(kShowB, QStringLiteral("河内重工有限公司"));
  }
  void TearDown() override {
    _reset_time_offset();
    RadarTest::TearDown();
  }
  // Adds a customer and ties it to a show by the show's exact name. The id is read before the
  // second insert, which would change the last row id, and the commit comes last because another
  // connection cannot see the rows until then.
  qint64 customer_of(const QString& show, const QString& company) {
    auto c = conn();
    const qint64 id = c->execute("INSERT INTO customers (name, full_name, company, industry, product_line, status, "
                                 "target_country) VALUES ('客户', ?, ?, ?, '机床', '跟进中', '越南')",
                                 {company, company, kInd})
                          .lastrowid();
    c->execute("INSERT INTO customer_exhibitions (customer_id, exhibition_name) VALUES (?, ?)", {id, show});
    c->commit();
    return id;
  }
  void search_answers(const QString& answer, bool hang = false) {
    test::ScriptedReply r = test::chat_reply(answer.toStdString());
    r.hang = hang;
    ds.set_default_for("", kSearchMarker, r);
  }
  // Runs one worker to its end; the finished values it emitted.
  QList<bool> run_worker(RadarRunOptions opts = {}) {
    // The direct connection appends on the thread that emits. A queued one would need an event
    // loop here, and the list would still be empty after wait(). Reading the list is sound because
    // the thread has ended by then; the list also shows how often the signal came, not just its
    // value.
    DailyIntelWorker w(opts);
    QList<bool> got;
    QObject::connect(&w, &DailyIntelWorker::finished, &w, [&got](bool ok) { got << ok; }, Qt::DirectConnection);
    w.start();
    EXPECT_TRUE(w.wait(120000));
    return got;
  }
  int searches() const { return ds.count_for("", kSearchMarker); }
  test::LogCapture log;
};

TEST_F(RadarWorkerRun, TwoShowsOfOneClusterCostOneSearchAndASecondRunNone) {
  search_answers(block(kNews, day(-1)));
  EXPECT_EQ(run_worker(), QList<bool>{true});
  EXPECT_EQ(searches(), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM daily_intel WHERE intel_date = ?", {day(0)}), 1);
  EXPECT_EQ(scalar("SELECT COUNT(DISTINCT customer_id) FROM customer_intel"), 2);
  // The search answered: its claim is the day's run, whatever program starts next.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM radar_run_days WHERE claimed_by = ''"), 1);
  EXPECT_TRUE(log.contains("[雷达集群] " + text("SELECT cluster_id FROM daily_intel LIMIT 1") +
                           " 已搜过，复用原文按行业馆[" + kInd + "]分发"));
  EXPECT_EQ(log.count("[雷达监控] 矩阵模式：启动多展并行扫描 -> " + kShowA + "、" + kShowB), 1);

  // The day's second run is served from the stored answer.
  log.clear();
  EXPECT_EQ(run_worker(), QList<bool>{true});
  EXPECT_EQ(searches(), 1);
  // Both shows reuse the stored answer this time; in the first run one of them had to pay for it.
  EXPECT_EQ(log.count("已搜过，复用原文按行业馆"), 2);

  // The user's confirmed refresh searches again.
  EXPECT_EQ(run_worker({QString(), QString(), false, true}).size(), 1);
  EXPECT_EQ(searches(), 2);
}

// A repeated forced run does not fall back on the stored answers: two searches in the first run
// and two more in the second make four.
TEST_F(RadarWorkerRun, AForcedRunSearchesEachTargetOnce) {
  search_answers(block(kNews, day(-1)));
  const RadarRunOptions forced{kShowA, kInd, true, true};
  set("focus_industries", ojson::array({"食品/包装"}));
  EXPECT_EQ(run_worker(forced), QList<bool>{true});
  EXPECT_EQ(searches(), 2);  // two industries: two cluster keys
  EXPECT_EQ(run_worker(forced).size(), 1);
  EXPECT_EQ(searches(), 4);
}

TEST_F(RadarWorkerRun, AnAnswerWithoutBlocksGetsOneFallbackExtraction) {
  search_answers("找到了一些摘要信息：" + kNews + "，据越南当地媒体报道，新工厂预计明年投产，设备招标将于下月启动。");
  ds.set_default_for("", kFallbackMarker, test::chat_reply("没有可用的情报"));
  // Two shows are scheduled, yet the unusable answer costs one search and one extraction in total,
  // and the run ends as false.
  EXPECT_EQ(run_worker(), QList<bool>{false});
  EXPECT_EQ(searches(), 1);
  EXPECT_EQ(ds.count_for("", kFallbackMarker), 1);
  EXPECT_TRUE(log.contains("[雷达熔断] 老提取器解析未通过，直接放弃，绝不二次烧钱！"));
}

TEST_F(RadarWorkerRun, ShortAndFailedAnswersSearchNothingMore) {
  // Answers that hold "摘要" and are shorter than 50 characters, exactly 50, or huge.
  const auto of_length = [](int n) { return QStringLiteral("摘要") + QString(n - 2, u'字'); };
  struct Case {
    QString answer;
    int fallbacks;
  } cases[] = {
      {of_length(49), 0},
      {QStringLiteral("【AI服务繁忙】主备线路均超时，请稍后重试。"), 0},
      {of_length(50), 1},
      {of_length(200000), 1},
  };
  ds.set_default_for("", kFallbackMarker, test::chat_reply(""));
  // Keeps a single show, so each case can lead to at most one target's extraction.
  ojson one = ojson::object();
  one[kShowA.toStdString()] = ctx.settings["exhibition_schedules"][kShowA.toStdString()];
  set("exhibition_schedules", one);
  for (const Case& c : cases) {
    // The vendor's count carries over from earlier cases, so only the difference belongs to this
    // one.
    const int before = ds.count_for("", kFallbackMarker);
    // Clears the claims so that no case depends on what the one before it left.
    conn()->execute("DELETE FROM radar_run_days");
    conn()->commit();
    search_answers(c.answer);
    EXPECT_EQ(run_worker({QString(), QString(), false, true}), QList<bool>{false});
    EXPECT_EQ(ds.count_for("", kFallbackMarker) - before, c.fallbacks) << c.answer.size();
  }
}

TEST_F(RadarWorkerRun, AFailedSearchOrExtractionIsLoggedAsAFailureNotReadAsAnAnswer) {
  ojson one = ojson::object();
  one[kShowA.toStdString()] = ctx.settings["exhibition_schedules"][kShowA.toStdString()];
  set("exhibition_schedules", one);
  const RadarRunOptions refresh{QString(), QString(), false, true};
  // The search call fails: the failure's own line, no answer looked into, no extraction.
  ds.set_default_for("", kSearchMarker, test::json_reply(500, "{}"));
  EXPECT_EQ(run_worker(refresh), QList<bool>{false});
  EXPECT_TRUE(log.contains("[雷达搜刮异常] " + DS_TEXT_BUSY)) << log.lines().join("\n").toStdString();
  EXPECT_FALSE(log.contains("[雷达搜刮] 大模型未能提取出符合格式的情报。"));
  EXPECT_FALSE(log.contains("[雷达排查]"));
  EXPECT_EQ(ds.count_for("", kFallbackMarker), 0);

  // The extraction call fails: an error of the extraction, not an answer the parser refused.
  log.clear();
  conn()->execute("DELETE FROM radar_run_days");
  conn()->commit();
  search_answers("找到了一些摘要信息：" + kNews + "，据越南当地媒体报道，新工厂预计明年投产，设备招标将于下月启动。");
  // The search succeeds here and only the extraction fails, so the error surfaces in the show's
  // distribution line instead of the search line.
  ds.set_default_for("", kFallbackMarker, test::json_reply(402, "{}"));
  EXPECT_EQ(run_worker(refresh), QList<bool>{false});
  EXPECT_EQ(ds.count_for("", kFallbackMarker), 1);
  EXPECT_TRUE(log.contains("[展会 " + kShowA + " 情报分发失败] " + DS_TEXT_BALANCE_402))
      << log.lines().join("\n").toStdString();
  EXPECT_FALSE(log.contains("[雷达熔断]"));
  CONFIG.erase("deepseek_balance");
}

TEST_F(RadarWorkerRun, NoTargetsFinishFalseOnce) {
  set("exhibition_schedules", ojson::object());
  EXPECT_EQ(run_worker(), QList<bool>{false});
  EXPECT_EQ(searches(), 0);
  EXPECT_TRUE(log.contains("[雷达监控] 当前没有任何展会处于备战区，雷达静默待命。"));
}

TEST_F(RadarWorkerRun, AStopDuringAHangingSearchEndsTheRun) {
  search_answers(block(kNews, day(-1)), true);
  DailyIntelWorker w;
  QList<bool> got;
  QObject::connect(&w, &DailyIntelWorker::finished, &w, [&got](bool ok) { got << ok; }, Qt::DirectConnection);
  w.start();
  while (searches() == 0 && !w.isFinished()) QThread::yieldCurrentThread();
  ASSERT_EQ(searches(), 1);
  w.stop();
  EXPECT_TRUE(w.wait(60000));
  EXPECT_EQ(got, QList<bool>{false});
  EXPECT_EQ(searches(), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM daily_intel"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM radar_run_days"), 0);  // the stop takes its claim back
  // Comes after the checks, so the run is shown to end while its reply is still held back.
  ds.release();
}

TEST_F(RadarWorkerRun, ARunAcrossMidnightKeepsItsDate) {
  search_answers(block(kNews, day(-1)));
  // The worker is built ten seconds before midnight and started after the clock has moved to
  // 00:00:05, so the expected date can only come from construction.
  _set_beijing_time_for_tests(QDateTime(kToday, QTime(23, 59, 50), Qt::UTC));
  DailyIntelWorker w;
  _set_beijing_time_for_tests(QDateTime(kToday.addDays(1), QTime(0, 0, 5), Qt::UTC));
  w.start();
  ASSERT_TRUE(w.wait(120000));
  EXPECT_EQ(w.today(), day(0));
  // Joining the distinct dates makes a stray second date show up as a longer string instead of
  // being hidden by a single-row read.
  EXPECT_EQ(text("SELECT group_concat(DISTINCT run_date) FROM radar_run_days"), day(0));
  EXPECT_EQ(text("SELECT group_concat(DISTINCT intel_date) FROM daily_intel"), day(0));
}

// Both shows share a cluster, so normally one search would do. When the first show's distribution
// throws, its answer is not passed on: the second show searches for itself, which gives two
// searches, and its success still counts for the run.
TEST_F(RadarWorkerRun, ATaskThatRaisesLeavesTheNextTargetItsOwnSearch) {
  search_answers(block(kNews, day(-1)));
  ctx.settings = CONFIG.snapshot();
  int calls = 0;
  // The outer function is given the run's context and returns the distributor called for each
  // show; both levels share one counter.
  const RadarRunResult r = _run_radar_targets(ctx, [&calls](const RadarRunContext&) -> RadarDistribute {
    return [&calls](DbConnection&, const QString&, const QString& ex, const QString&) {
      ++calls;
      if (ex == kShowA) throw std::runtime_error("boom");
      return true;
    };
  });
  EXPECT_TRUE(r.had_targets);
  EXPECT_TRUE(r.any_success);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(searches(), 2);
  EXPECT_TRUE(log.contains("[雷达单展会异常] " + kShowA + ": boom"));
}

TEST(DailyIntelWorkerSignals, TheWorkersOwnSignalsAreDeclared) {
  const QMetaObject& mo = DailyIntelWorker::staticMetaObject;
  // indexOfSignal() gives -1 for an unknown signature and an index below methodOffset() for an
  // inherited one. The comparison therefore fails if finished(bool) is missing, and QThread's own
  // finished() cannot stand in for it.
  EXPECT_GE(mo.indexOfSignal("finished(bool)"), mo.methodOffset());
  EXPECT_GE(mo.indexOfSignal("progress(int,QString)"), mo.methodOffset());
}

}  // namespace
}  // namespace vm
