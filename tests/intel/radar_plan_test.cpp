/*
 * Checks the radar's search plan and the small ranking helpers behind the push list. The plan has
 * three lanes, each with a span in days and a month hint worked out from the current day, which
 * the tests fix through the exhibition clock or pass in directly. Language profiles, rank tables
 * and action names are compared value by value. The last test reads stored verdicts from the
 * database, including an id list long enough to need several queries.
 */
#include <gtest/gtest.h>

#include "exhibitions/exh_clock.h"
#include "intel/push_ranks.h"
#include "intel/radar_plan.h"
#include "intel_fixture.h"

namespace vm::test {
namespace {

// The hint runs from the month of today minus the span to the current month, and shrinks to one
// month when both are the same: 31 May minus 30 days is 1 May. Null, zero and unreadable spans
// count as 30 days, and 400 is cut to 365, which keeps the start in May 2025. From 29 February
// 2024, 365 days back is 1 March 2023.
TEST(RadarPlan, MonthHintsAcrossMonthsYearsAndLeapDays) {
  const struct {
    QDate today;
    QVariant days;
    const char* hint;
  } cases[] = {
      {{2026, 5, 20}, 30, "2026年4月-5月"},
      {{2026, 5, 20}, 90, "2026年2月-5月"},
      {{2026, 5, 20}, 365, "2025年5月-2026年5月 / 近一年"},
      {{2026, 1, 15}, 30, "2025年12月-2026年1月"},
      {{2026, 1, 15}, 90, "2025年10月-2026年1月"},
      {{2026, 1, 15}, 365, "2025年1月-2026年1月 / 近一年"},
      {{2026, 5, 31}, 30, "2026年5月"},
      {{2026, 3, 30}, 30, "2026年2月-3月"},
      {{2026, 1, 1}, 0, "2025年12月-2026年1月"},
      {{2026, 5, 20}, -5, "2026年5月"},
      {{2026, 5, 20}, QVariant(), "2026年4月-5月"},
      {{2026, 5, 20}, QStringLiteral("abc"), "2026年4月-5月"},
      {{2026, 5, 20}, QStringLiteral("90"), "2026年2月-5月"},
      {{2026, 5, 20}, 30.7, "2026年4月-5月"},
      {{2026, 5, 20}, 400, "2025年5月-2026年5月 / 近一年"},
      {{2024, 2, 29}, 365, "2023年3月-2024年2月 / 近一年"},
      {{2024, 3, 29}, 29, "2024年2月-3月"},
      {{2026, 12, 31}, 30, "2026年12月"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(_month_span_hint(k.days, k.today), QString::fromUtf8(k.hint)) << k.today.toString().toStdString();
  }
}

TEST(RadarPlan, ThreeFixedLanesDatedByTheClock) {
  set_exh_today(QDate(2026, 5, 20));
  const auto plan = _build_radar_search_plan(QStringLiteral("越南机床展"), QStringLiteral("工业"));
  // The clock is reset before the first assertion, because a failing ASSERT leaves the test and
  // would keep the fixed day for the tests that follow.
  set_exh_today(std::nullopt);
  ASSERT_EQ(plan.size(), 3);
  EXPECT_EQ(plan[0], (SearchLane{QStringLiteral("A"), QStringLiteral("客户/近期动态"), 30, QStringLiteral("2026年4月-5月"),
                                 {QStringLiteral("customer_news"), QStringLiteral("buyer")},
                                 QStringLiteral("客户自己公司的扩产/融资/上市/招人/出海动作，以及买家采购动作"),
                                 QStringLiteral("只收 30 天内")}));
  EXPECT_EQ(plan[1].time_hint, QStringLiteral("2026年2月-5月"));
  EXPECT_EQ(plan[2].days, 365);
  EXPECT_EQ(plan[2].time_hint, QStringLiteral("2025年5月-2026年5月 / 近一年"));
  // Another show name and an explicit date give an equal plan: the lanes depend on the day alone,
  // and the passed date stands in for the clock.
  EXPECT_EQ(plan, _build_radar_search_plan(QStringLiteral("别的展"), {}, {}, {}, QDate(2026, 5, 20)));
}

// A country is found at the start of the text, so 越南胡志明 works, while a city has to be the whole
// text: 迪拜 matches and 迪拜国际 falls back. Surrounding blanks are ignored.
TEST(RadarPlan, LanguageProfiles) {
  const auto uae = _intel_lang_profile(QStringLiteral("阿联酋"));
  EXPECT_EQ(uae.hint, QStringLiteral("英语"));
  EXPECT_EQ(uae.sites.size(), 3);
  EXPECT_EQ(_intel_lang_profile(QStringLiteral("迪拜")), uae);
  EXPECT_EQ(_intel_lang_profile(QStringLiteral("阿联酋迪拜")), uae);
  const LangProfile fallback{QStringLiteral("中文"), {}};
  for (const char* none : {"迪拜国际", "中国", "中国上海", "巴西", "", "   "}) {
    EXPECT_EQ(_intel_lang_profile(QString::fromUtf8(none)), fallback) << none;
  }
  EXPECT_EQ(_intel_lang_profile(QStringLiteral("越南胡志明")).hint, QStringLiteral("越南语+英语"));
  EXPECT_EQ(_intel_lang_profile(QStringLiteral("胡志明")).sites.size(), 4);
  auto id = _intel_lang_profile(QStringLiteral(" 印尼 "));
  EXPECT_EQ(id.sites.size(), 4);
  // Emptying the returned list must not touch the shared table, so the next lookup still has four
  // sites.
  id.sites.clear();
  EXPECT_EQ(_intel_lang_profile(QStringLiteral("印尼")).sites.size(), 4);
  EXPECT_EQ(_intel_lang_profile(QStringLiteral("沙特")).sites.size(), 3);
}

// Each input goes through all three helpers, so a word meant for one also shows the default of the
// others: 3 for a grade, 9 for a stage, empty for an action. Grades and actions ignore case,
// stages do not: ICE ranks 9 and ice ranks 0.
TEST(PushRanks, GradesStagesAndActions) {
  const struct {
    const char* in;
    int grade, stage;
    const char* action;
  } cases[] = {
      {"a", 0, 9, ""},          {" B ", 1, 9, ""},       {"", 3, 9, ""},         {"D", 3, 9, ""},
      {"A+", 3, 9, ""},         {" partner ", 3, 3, ""}, {"ICE", 3, 9, ""},      {"ice", 3, 0, ""},
      {"dormant", 3, 4, ""},    {"SEND", 3, 9, "sent"},  {" 已忽略 ", 3, 9, "ignored"},
      {"Complete", 3, 9, "done"}, {"finished", 3, 9, ""}, {"ok", 3, 9, ""},     {"已完成", 3, 9, "done"},
  };
  for (const auto& k : cases) {
    const QString v = QString::fromUtf8(k.in);
    EXPECT_EQ(_p2_grade_rank(v), k.grade) << k.in;
    EXPECT_EQ(_p2_stage_rank(v), k.stage) << k.in;
    EXPECT_EQ(_p2_norm_action(v), QString::fromUtf8(k.action)) << k.in;
  }
}

class JudgeCacheTest : public IntelDbTest {};

TEST_F(JudgeCacheTest, StoredVerdictsOfTheAskedCustomersInChunks) {
  auto c = conn();
  c->execute(QStringLiteral("INSERT INTO fit_judgements (customer_id, intel_id, llm_score, verdict, reason) VALUES "
                            "(1, 5, 80, 'push', '好'), (2, 5, NULL, 'pool', NULL), (3, 6, 90, 'push', '')"));
  for (int i = 0; i < 1000; ++i) {
    c->execute(QStringLiteral("INSERT INTO fit_judgements (customer_id, intel_id, verdict) VALUES (?, 7, 'push')"),
               {1000 + i});
  }
  c->commit();
  // No id list and an empty one both give an empty result, not the verdicts of all customers.
  EXPECT_TRUE(_p2_judge_cache(c->raw(), 5, std::nullopt).isEmpty());
  EXPECT_TRUE(_p2_judge_cache(c->raw(), 5, QList<qint64>{}).isEmpty());
  const auto got = _p2_judge_cache(c->raw(), 5, QList<qint64>{1, 2, 3, 4});
  // Customer 3 was judged for another item and customer 4 has no row, so both are absent. A NULL
  // score reads as 0 and a NULL reason as an empty text.
  EXPECT_EQ(got.size(), 2);
  EXPECT_EQ(got.value(1), (JudgeVerdict{QStringLiteral("push"), 80, QStringLiteral("好")}));
  EXPECT_EQ(got.value(2), (JudgeVerdict{QStringLiteral("pool"), 0, QString()}));
  QList<qint64> many;
  for (int i = 0; i < 1500; ++i) many << 1000 + i;
  // Ids 1000 to 2499 are asked and rows exist up to 1999; the total shows that no chunk is lost or
  // counted twice at its border.
  EXPECT_EQ(_p2_judge_cache(c->raw(), 7, many).size(), 1000);
  c->execute(QStringLiteral("DROP TABLE fit_judgements"));
  c->commit();
  // With the table gone the cache is empty, so a caller sees no stored verdicts instead of an
  // error.
  EXPECT_TRUE(_p2_judge_cache(c->raw(), 5, QList<qint64>{1}).isEmpty());
}

}  // namespace
}  // namespace vm::test
