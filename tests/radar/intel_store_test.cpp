// What the radar keeps between runs: the judge's daily budget and its verdicts, a
// cluster's stored intel rebuilt as blocks (and read back to the same fields), the
// clean-up of expired intel and links, and the run's statistics line.
#include <gtest/gtest.h>

#include <functional>

#include "core/clock.h"
#include "core/config_store.h"
#include "db/schema.h"
#include "exhibitions/exh_clock.h"
#include "intel/intel_fixture.h"
#include "radar/cluster_payload.h"
#include "radar/intel_blocks.h"
#include "radar/intel_cleanup.h"
#include "radar/judge_budget.h"
#include "query_plans.h"
#include "support/log_capture.h"

namespace vm {
namespace {

// Plants intel rows, customer links and settings with plain SQL, runs one radar storage function
// on the same connection, then reads the tables or the captured log back. The functions under test
// share the database, CONFIG and the exhibition day, so a test that changes one of these affects
// the calls after it. Dates are offsets from kToday, and the clean-ups get their time through
// noon(), so a row's age in days decides its fate. Several tests end by dropping a table to show
// what a function does when its SQL fails, so those steps have to stay last.
class IntelStore : public test::IntelDbTest {
 protected:
  // The setting lives in CONFIG, outside the test's database, so it is erased here; otherwise the
  // next test would not start from the default budget.
  void TearDown() override {
    CONFIG.erase("p2_judge_daily_budget");
    IntelDbTest::TearDown();
  }
  DbConnection& db() { return conn()->raw(); }
  // Inserts one row, commits it and returns its id, which the tests keep to ask later whether the
  // row survived. The defaults give an unstarred row of 越南展 in cluster C1; the kind and the age
  // are what the clean-up tests vary.
  qint64 row(const QString& date, const QString& kind, const QString& show = QStringLiteral("越南展"),
             const QString& signal = QString(), int starred = 0, const QString& cluster = QStringLiteral("C1"),
             const QString& industry = QStringLiteral("机床")) {
    const qint64 id = db().execute("INSERT INTO daily_intel (content, tags, intel_date, target_exhibition, industry, "
                                   "intel_kind, signal_type, is_starred, cluster_id) VALUES ('内容', '机床|通用|买家', ?, "
                                   "?, ?, ?, ?, ?, ?)",
                                   {date, show, industry, kind, signal, starred, cluster})
                           .lastrowid();
    // Ends the insert's transaction, so that the in_transaction() checks later speak of the
    // function under test and not of this helper.
    db().commit();
    return id;
  }
  // Both the id and the date are variants so that a test can store NULL in them with QVariant().
  // No daily_intel row has to exist for the id, which is how the orphan tests get their links.
  void link(const QVariant& intel_id, const QVariant& date, const QString& show = QStringLiteral("越南展")) {
    db().execute("INSERT INTO customer_intel (customer_id, intel_id, intel_date, target_exhibition) VALUES (1, ?, ?, ?)",
                 {intel_id, date, show});
    db().commit();
  }
  qint64 count(const char* sql) { return scalar(QString::fromUtf8(sql)); }
  // A fixed time on kToday: with it, a row of day(-7) is exactly seven days old, whatever the real
  // date of the run.
  static QDateTime noon() { return QDateTime(kToday, QTime(12, 0), Qt::UTC); }
};

TEST_F(IntelStore, JudgeBudgetByDayAndSetting) {
  EXPECT_EQ(_p2_judge_budget_key(QDate(2026, 12, 16)), QStringLiteral("fit_judge_calls:2026-12-16"));
  EXPECT_EQ(_p2_judge_budget_left(db()), 20);
  _p2_bump_judge_budget(db());
  EXPECT_EQ(text("SELECT v FROM p2_meta WHERE k = ?", {_p2_judge_budget_key()}), QStringLiteral("1"));
  EXPECT_EQ(_p2_judge_budget_left(db()), 19);
  // One call was counted above, so 22 are used now. 20 - 22 would be -2; what is left stops at 0.
  for (int i = 0; i < 21; ++i) _p2_bump_judge_budget(db());
  EXPECT_EQ(_p2_judge_budget_left(db()), 0);
  CONFIG.set("p2_judge_daily_budget", 25);
  // The setting is read again at each call and the count is kept: 25 - 22 = 3.
  EXPECT_EQ(_p2_judge_budget_left(db()), 3);
  struct Case {
    ojson value;
    // What is left of each setting after the 22 calls: the text "30" counts as a number (30 - 22 =
    // 8) and 40.7 loses its fraction (40 - 22 = 18). A setting of 20 or less shows as 0 here, so
    // these cases cannot tell a zero budget from the default one.
    int left;
  } cases[] = {{0, 0}, {"", 0}, {nullptr, 0}, {"abc", 0}, {"30", 8}, {40.7, 18}};
  for (const Case& c : cases) {
    CONFIG.set("p2_judge_daily_budget", c.value);
    EXPECT_EQ(_p2_judge_budget_left(db()), c.left) << c.value.dump();
  }
  // After midnight the count starts again; yesterday's row stays.
  set_exh_today(kToday.addDays(1));
  // With nothing used on the new day the two can be told apart: "abc" falls back to the default of
  // 20, it does not mean zero.
  CONFIG.set("p2_judge_daily_budget", "abc");
  EXPECT_EQ(_p2_judge_budget_left(db()), 20);
  // Still yesterday's row alone: asking what is left writes no row for the new day.
  EXPECT_EQ(count("SELECT COUNT(*) FROM p2_meta WHERE k LIKE 'fit_judge_calls:%'"), 1);
  // A count that is no number reads as none used and is left as it is.
  db().execute("INSERT INTO p2_meta (k, v) VALUES (?, 'x')", {_p2_judge_budget_key()});
  _p2_bump_judge_budget(db());
  EXPECT_EQ(text("SELECT v FROM p2_meta WHERE k = ?", {_p2_judge_budget_key()}), QStringLiteral("x"));
  EXPECT_EQ(_p2_judge_budget_left(db()), 20);
  // Without the table the bump must not throw, and the full budget is reported.
  db().execute("DROP TABLE p2_meta");
  _p2_bump_judge_budget(db());
  EXPECT_EQ(_p2_judge_budget_left(db()), 20);
}

TEST_F(IntelStore, AVerdictIsStoredOncePerPair) {
  // The pair's customer has to exist, or no verdict is stored, as customer 77 shows below.
  for (const int id : {5, 6}) db().execute("INSERT INTO customers (id, name) VALUES (?, '客户')", {id});
  db().commit();
  _p2_save_judgement(db(), 5, 9, 62, 80, "push", QString(260, QChar(u'理')));
  // The same pair (5, 9) again, now with empty scores and no reason: the later verdict replaces
  // every field of the first and adds no second row.
  _p2_save_judgement(db(), 5, 9, QString(), QVariant(), "pool", QString());
  db().commit();
  EXPECT_EQ(count("SELECT COUNT(*) FROM fit_judgements"), 1);
  // Joined with ||, which gives NULL in SQL as soon as one part is NULL. The match therefore also
  // proves that the empty scores were stored as 0 and the empty reason as an empty text.
  EXPECT_EQ(text("SELECT verdict || '/' || rule_score || '/' || llm_score || '/' || reason || '/' || model FROM fit_judgements"),
            QStringLiteral("pool/0/0//deepseek-chat"));
  // The reason is cut at 200 characters, not at 200 UTF-16 units. Each emoji takes two units in a
  // QString, so 199 + 1 characters are 201 units; a cut by units would split the emoji in half.
  _p2_save_judgement(db(), 6, 9, 60, 75, "push", QString(199, QChar(u'理')) + QStringLiteral("😀😀"));
  EXPECT_EQ(text("SELECT reason FROM fit_judgements WHERE customer_id = 6"), QString(199, QChar(u'理')) + QStringLiteral("😀"));
  // A customer deleted meanwhile gets no verdict.
  _p2_save_judgement(db(), 77, 9, 60, 75, "push", QStringLiteral("理"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM fit_judgements WHERE customer_id = 77"), 0);
}

TEST_F(IntelStore, ClusterPayloadReadsBackToTheSameFields) {
  db().execute("INSERT INTO daily_intel (content, detail_content, tags, intel_date, industry, source_url, pub_date, "
               "intel_kind, country, cluster_id) VALUES ('越南海防新建电池工厂，采购激光焊接设备', '📰 细节一\n细节二', "
               "'激光|买家|焊接机', ?, '机床', 'https://vnexpress.net/a', '2026-05-18', 'customer_news', '越南', 'C1')",
               {day(0)});
  db().execute("INSERT INTO daily_intel (content, tags, intel_date, industry, cluster_id) VALUES "
               "('泰国汽配展新增激光展区，现场采购意向多', '', ?, '机床', 'C1')",
               {day(0)});
  row(day(0), "market", "越南展", "", 0, "C1", "家具");         // another industry
  row(day(-1), "market");                                        // another day
  // Right cluster, day and industry, but no content: such a row makes no block.
  db().execute("INSERT INTO daily_intel (content, intel_date, cluster_id, industry) VALUES ('', ?, 'C1', '机床')", {day(0)});
  db().commit();

  // No day is given and the industry carries spaces. The row of day(-1) and the one of 家具 must
  // stay out, and the spaces must not keep the 机床 rows from matching.
  const QString payload = cluster_payload_from_db(db(), "C1", std::nullopt, QStringLiteral(" 机床 "));
  // One separator means two blocks, so the three rows planted to be left out are out.
  ASSERT_EQ(payload.count(QStringLiteral("\n===\n")), 1);
  // The second row has neither source nor detail; its markers are written all the same, with
  // nothing after them.
  EXPECT_TRUE(payload.endsWith(QStringLiteral("[来源] \n[详情]\n")));
  // Splitting at the bare === leaves line breaks around each block, which the parser has to put up
  // with.
  const QStringList blocks = payload.split(QStringLiteral("==="));
  IntelRunScope scope;
  const auto first = _parse_single_intel_block(blocks[0], kToday, scope);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->content, QStringLiteral("越南海防新建电池工厂，采购激光焊接设备"));
  EXPECT_EQ(first->pub_date, QStringLiteral("2026-05-18"));
  EXPECT_EQ(first->country, QStringLiteral("越南"));
  EXPECT_EQ(first->kind, QStringLiteral("customer_news"));
  // The stored tags 激光|买家|焊接机 come back in their order as pl, dim and sub.
  EXPECT_EQ(first->pl, QStringLiteral("激光"));
  EXPECT_EQ(first->dim, QStringLiteral("买家"));
  EXPECT_EQ(first->sub, QStringLiteral("焊接机"));
  EXPECT_EQ(first->source_url, QStringLiteral("https://vnexpress.net/a"));
  // The detail is the one field that does not come back as stored: it keeps its [详情] marker line
  // in front.
  EXPECT_EQ(first->detail_content, QStringLiteral("[详情]\n📰 细节一\n细节二"));
  const auto second = _parse_single_intel_block(blocks[1], kToday, scope);
  ASSERT_TRUE(second);
  // The row had no publication date, country or kind. After the round trip it shows the day, 未知
  // and market in their place.
  EXPECT_EQ(second->pub_date, day(0));
  EXPECT_EQ(second->country, QStringLiteral("未知"));
  EXPECT_EQ(second->kind, QStringLiteral("market"));

  // A blank industry means no filter, so the 家具 row joins the two of 机床. The row without content
  // is still left out, hence 3 and not 4.
  EXPECT_EQ(cluster_payload_from_db(db(), "C1", day(0), QStringLiteral("  ")).count(QStringLiteral("[摘要]")), 3);
  EXPECT_EQ(cluster_payload_from_db(db(), "C2"), QString());
  db().execute("DROP TABLE daily_intel");
  // A failed read gives the same empty payload as an unknown cluster and does not throw.
  EXPECT_EQ(cluster_payload_from_db(db(), "C1"), QString());
}

TEST_F(IntelStore, PreRunCleanUpKeepsStarsAndBindsNames) {
  // The rows stand in pairs around the limits: customer_news goes at seven days and stays at six,
  // a tender goes at 90 and stays at 89. A market row without a signal type stays even at 100
  // days, while one with "buyer" goes at seven.
  const qint64 old_campaign = row(day(-7), "customer_news");
  const qint64 kept_campaign = row(day(-6), "customer_news");
  const qint64 starred = row(day(-30), "customer_news", "越南展", "", 1);
  const qint64 tender_old = row(day(-90), "tender");
  const qint64 tender_kept = row(day(-89), "tender");
  const qint64 market_pool = row(day(-100), "market", "越南展", QString());
  const qint64 market_buyer = row(day(-7), "market", "越南展", "buyer");
  // 泰国展 is not among the targets below. Its old customer_news row goes all the same, but its
  // peer_layout row of the same day stays.
  const qint64 other_show = row(day(-7), "customer_news", "泰国展");
  const qint64 other_pool = row(day(-7), "peer_layout", "泰国展");
  const qint64 quoted = row(day(-7), "customer_news", "a' OR '1'='1");
  // A star protects the row, not its links: this link of day(-8) goes although its row stays. The
  // link without an id and the one with an empty date go as well.
  link(starred, day(-8));
  link(kept_campaign, day(-6));
  link(kept_campaign, day(-8), "泰国展");
  link(QVariant(), day(-30), "无名展");
  link(tender_kept, QString(), "越南展");
  db().execute("INSERT INTO intel_pool (intel_id) VALUES (?)", {old_campaign});
  db().commit();

  // The list holds an empty show name and the same show under two industries; neither may upset
  // the call.
  EXPECT_TRUE(_clean_old_data(db(), {{"越南展", "机床"}, {"", "机床"}, {"越南展", "家具"}}, noon()));
  const auto alive = [&](qint64 id) { return scalar("SELECT COUNT(*) FROM daily_intel WHERE id = ?", {id}) == 1; };
  EXPECT_FALSE(alive(old_campaign));
  EXPECT_TRUE(alive(kept_campaign));
  EXPECT_TRUE(alive(starred));
  EXPECT_FALSE(alive(tender_old));
  EXPECT_TRUE(alive(tender_kept));
  EXPECT_TRUE(alive(market_pool));
  EXPECT_FALSE(alive(market_buyer));
  EXPECT_FALSE(alive(other_show));
  EXPECT_TRUE(alive(other_pool));
  EXPECT_FALSE(alive(quoted));
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_intel"), 1);  // only kept_campaign's link of today-6
  // The pool entry pointed to old_campaign and must not outlive it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM intel_pool"), 0);
  EXPECT_FALSE(db().in_transaction());

  // Past 900 names the names travel in a temporary table.
  const qint64 far = row(day(-7), "customer_news", "名单外的展");
  RadarTargets many;
  // 1000 made-up names and 越南展 make 1001, above the 900 at which the names change their way into
  // the statement.
  for (int i = 0; i < 1000; ++i) many << qMakePair(QStringLiteral("展%1").arg(i), QStringLiteral("机床"));
  many << qMakePair(QStringLiteral("越南展"), QStringLiteral("机床"));
  EXPECT_TRUE(_clean_old_data(db(), many, noon()));
  EXPECT_FALSE(alive(far));
  EXPECT_TRUE(alive(kept_campaign));
}

TEST_F(IntelStore, OnlyLinksWhoseRowIsGoneAreOrphans) {
  const qint64 live = row(day(-1), "customer_news");
  // Inserted and then deleted, so that the id is one that did exist; gone + 1000 below is one that
  // was never given out.
  const qint64 gone = row(day(-1), "customer_news");
  db().execute("DELETE FROM daily_intel WHERE id = ?", {gone});
  db().commit();
  link(live, day(-1));
  link(gone, day(-1));
  link(gone, day(0), "泰国展");
  // A link with no id points to no row that could be gone, so it is not an orphan and stays.
  link(QVariant(), day(-1));
  link(gone + 1000, day(0));
  // The links are at most one day old, so age cannot be what deletes them: three of the five go
  // because no row has their id.
  EXPECT_TRUE(_clean_old_data(db(), {{"越南展", "机床"}}, noon()));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer_intel WHERE intel_id = ?", {live}), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_intel WHERE intel_id IS NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_intel"), 2);
}

TEST_F(IntelStore, AFailedPreRunCleanUpChangesNothing) {
  test::LogCapture log;
  const qint64 old = row(day(-30), "customer_news");
  db().execute("DROP TABLE customer_intel");
  // Makes the drop final before the call, so that only the clean-up's own work is left to roll
  // back.
  db().commit();
  EXPECT_THROW(_clean_old_data(db(), {{"越南展", "机床"}}, noon()), DbError);
  // The row was old enough to be deleted. That it is still there shows that the failed clean-up
  // was rolled back as a whole.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM daily_intel WHERE id = ?", {old}), 1);
  EXPECT_TRUE(log.contains(QStringLiteral("[雷达清理旧数据失败] ")));
}

TEST_F(IntelStore, RunCleanUpIsStrictAndGoesOnAfterAnError) {
  // This clean-up keeps the row of day(-7), which _clean_old_data deletes: here a row has to be
  // older than the cutoff to go.
  const qint64 at_cutoff = row(day(-7), "customer_news");
  const qint64 before = row(day(-8), "customer_news");
  link(at_cutoff, day(-7), "泰国展");
  link(at_cutoff, day(-8), "泰国展");
  // A fresh link, but its row is deleted by the call, so it must go too.
  link(before, day(0));
  // An empty text sorts before any date and so counts as expired. NULL compares as neither older
  // nor newer, so that link stays.
  link(at_cutoff, QString(""));
  link(at_cutoff, QVariant());
  _clean_old_intel(db(), "越南展", noon());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM daily_intel WHERE id = ?", {at_cutoff}), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM daily_intel WHERE id = ?", {before}), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_intel"), 2);  // day -7 and the NULL date
  EXPECT_FALSE(db().in_transaction());

  test::LogCapture log;
  db().execute("DROP TABLE customer_intel");
  // Unlike _clean_old_data, this one catches the error and logs it: the call must return normally.
  _clean_old_intel(db(), "越南展", noon());
  EXPECT_TRUE(log.contains(QStringLiteral("[清理僵尸旧闻失败] ")));
}

// Every delete of expired rows and links, and the statistics' read of the day, is
// searched by the day: an index by show alone would walk every row and link of the show
// under the write lock. A delete of one kind's rows of the targets goes by the kind and the
// day, which pass over the pool rows of the show that stay.
TEST_F(IntelStore, TheCleanUpsAndTheStatisticsSearchByDay) {
  const RadarTargets one = {{"越南展", "机床"}};
  // One name and four names, so that a statement built differently for a longer list is checked as
  // well.
  RadarTargets several = one;
  for (int i = 0; i < 3; ++i) several << qMakePair(QStringLiteral("展%1").arg(i), QStringLiteral("机床"));
  const std::function<void()> calls[] = {
      [&] { _clean_old_data(db(), one, noon()); },
      [&] { _clean_old_data(db(), several, noon()); },
      [&] { _clean_old_intel(db(), "越南展", noon()); },
      [&] { _print_radar_stats(db(), "越南展", "机床", day(0), {}, 0); },
  };
  for (const auto& call : calls) {
    int by_day = 0;
    // The call is really run, and each statement it sends is looked at together with its query
    // plan.
    for (const test::PlannedStatement& s : test::plans_of(db(), call)) {
      const std::string shown = s.sql.toStdString() + "\n" + s.plan.join("\n").toStdString();
      EXPECT_FALSE(test::walks_past_its_days(s)) << shown;
      if (s.sql.startsWith(QLatin1String("DELETE FROM daily_intel")) && s.sql.contains(QLatin1String("target_exhibition IN"))) {
        EXPECT_TRUE(test::first_search(s).contains(QLatin1String("(intel_kind=? AND intel_date<?)"))) << shown;
      }
      // Counts the statements that spell out WHERE intel_date. Without the check after the loop, a
      // call that sent no such statement would pass without having proved anything.
      by_day += s.sql.contains(QLatin1String("WHERE intel_date"));
    }
    EXPECT_GT(by_day, 0);
  }
}

TEST_F(IntelStore, TheStatisticsLine) {
  test::LogCapture log;
  // With no rows for the day the kinds read 无 rather than an empty place.
  _print_radar_stats(db(), "越南展", "机床", day(0), {}, 0);
  EXPECT_TRUE(log.contains(QStringLiteral("[雷达统计] 本轮入库 0 条｜客户级 0 / 行业池 0 / 国家池 0 / 无日期公海 0 / "
                                          "客户级公海 0｜推送 0 条｜类别分布 无｜时间窗丢弃 0｜入库硬闸丢弃 0 条")));
  row(day(0), "tender");
  row(day(0), "tender");
  // No kind is given here, so the row has to show up as 未分类.
  db().execute("INSERT INTO daily_intel (content, intel_date, target_exhibition, industry) VALUES ('x', ?, '越南展', '机床')",
               {day(0)});
  db().commit();
  log.clear();
  RadarStats s;
  s.inserted = 9;
  s.customer = 1;
  s.industry = 2;
  s.country = 3;
  s.unknown = 1;
  s.overflow = 2;
  s.pushed = 4;
  s.time_dropped = 5;
  // The line has two sources: the counts come from the struct and the last argument, the kinds
  // from the table. That is why it says 9 stored although the table holds three rows.
  _print_radar_stats(db(), "越南展", "机床", day(0), s, 6);
  ASSERT_EQ(log.lines().size(), 1);
  const QString line = log.lines().front();
  EXPECT_TRUE(line.startsWith(QStringLiteral("[雷达统计] 本轮入库 9 条｜客户级 1 / 行业池 2 / 国家池 3 / 无日期公海 1 / "
                                             "客户级公海 2｜推送 4 条｜类别分布 ")));
  // The kinds are looked for one by one, so their order in the line is left open.
  EXPECT_TRUE(line.contains(QStringLiteral("tender=2")));
  EXPECT_TRUE(line.contains(QStringLiteral("未分类=1")));
  EXPECT_TRUE(line.endsWith(QStringLiteral("｜时间窗丢弃 5｜入库硬闸丢弃 6 条")));
  log.clear();
  db().execute("DROP TABLE daily_intel");
  // The statistics must not break a run: a failed read becomes a log line and nothing is thrown.
  _print_radar_stats(db(), "越南展", "机床", day(0), s, 6);
  EXPECT_TRUE(log.lines().front().startsWith(QStringLiteral("[雷达统计] 统计失败：")));
}

}  // namespace
}  // namespace vm
