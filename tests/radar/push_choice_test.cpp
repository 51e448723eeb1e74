// The push rank key and the run's one choice: ties, one push per customer, the daily
// top across runs, and silent days counted from the injected day.
#include <gtest/gtest.h>

#include "core/config_store.h"
#include "intel/intel_fixture.h"
#include "radar/push_choice.h"

namespace vm {
namespace {

// Candidates built here are ranked and then narrowed to the pushes of one run. The rank key
// compares element by element with the smaller key first, and the selection keeps one push per
// customer up to what is left of the daily top. Links already stored for the day in customer_intel
// use up that top, so the fixture writes such rows before it calls choose().
PushCandidate cand(qint64 cust, int fit, qint64 intel = 1, const QString& grade = "B", const QString& stage = "ice",
                   int weight = 0) {
  PushCandidate c;
  c.cust_id = cust;
  c.fit = fit;
  c.intel_id = intel;
  c.grade = grade;
  c.stage = stage;
  c.weight = weight;
  return c;
}

// Fit and weight add up in the first element: 60 + 10 equals 70 + 0. The grade decides next, so A
// goes before B.
TEST(PushRank, TiesAndOrders) {
  const QDate today(2026, 12, 16);
  EXPECT_EQ(_p2_candidate_rank(cand(1, 60, 1, "B", "ice", 10), nullptr, today)[0],
            _p2_candidate_rank(cand(2, 70, 1, "A"), nullptr, today)[0]);
  EXPECT_LT(_p2_candidate_rank(cand(2, 70, 1, "A"), nullptr, today),
            _p2_candidate_rank(cand(1, 60, 1, "B", "ice", 10), nullptr, today));
  // The grade is trimmed and its case ignored, so " b" ranks as B; the stage is compared as
  // written, and "ICE" gets 9.
  EXPECT_EQ(_p2_candidate_rank(cand(1, 70, 1, " b"), nullptr, today)[1], 1);
  EXPECT_EQ(_p2_candidate_rank(cand(1, 70, 1, "D"), nullptr, today)[1], 3);
  EXPECT_EQ(_p2_candidate_rank(cand(1, 70, 1, "B", "ICE"), nullptr, today)[2], 9);

  // Only a last message from the assistant with a valid date and time counts. From 12-10 to 12-16
  // is 6 days; a user's message, a later date, a missing time, February 30 and 24:00 all give 0.
  // Calendar days are counted, so 23:59 of the day before is already 1.
  const QHash<qint64, LastMessage> silent = {{1, {"assistant", "2026-12-10 18:30:00"}},
                                             {2, {"user", "2026-12-01 10:00"}},
                                             {3, {"assistant", "2026-12-20 10:00"}},
                                             {4, {"assistant", "2026-12-10"}},
                                             {5, {"assistant", "2026-12-15 23:59"}},
                                             {6, {"assistant", "2026-02-30 10:00"}},
                                             {7, {"assistant", "2026-12-10 24:00"}}};
  struct Case {
    qint64 cust;
    int days;
  } cases[] = {{1, 6}, {2, 0}, {3, 0}, {4, 0}, {5, 1}, {6, 0}, {7, 0}, {9, 0}};
  for (const Case& c : cases) EXPECT_EQ(_p2_silent_days(c.cust, &silent, today), c.days) << c.cust;
  EXPECT_EQ(_p2_silent_days(1, nullptr, today), 0);
  // Across the year end.
  EXPECT_EQ(_p2_silent_days(5, &silent, QDate(2027, 1, 1)), 17);
}

class PushChoiceTest : public test::IntelDbTest {
 protected:
  // CONFIG outlives the test, so a salesperson's name left in it would change the next test's
  // count.
  void TearDown() override {
    CONFIG.erase("sales_name");
    IntelDbTest::TearDown();
  }
  // The customer ids start at 1000, away from those of the candidates, so the rows only use up the
  // day's number.
  void links_today(int n, const QString& sales = QString()) {
    auto c = conn();
    for (int i = 0; i < n; ++i) {
      c->execute("INSERT INTO customer_intel (customer_id, intel_id, intel_date, sales_name) VALUES (?, 1, ?, ?)",
                 {1000 + i, day(0), sales});
    }
    c->commit();
  }
  // picked holds pointers into cands. A caller that reads a picked record must keep its vector
  // alive; the calls below with a temporary list look only at remain or at whether picked is
  // empty.
  PushChoice choose(const std::vector<PushCandidate>& cands, const QVariant& limit = P2_SALES_DAILY_TOP) {
    DbCursor cur = conn()->cursor();
    return _p2_select_candidates(cands, cur, day(0), nullptr, limit, kToday);
  }
};

TEST_F(PushChoiceTest, TheDailyTopAndOnePushPerCustomer) {
  std::vector<PushCandidate> many;
  // Fits run from 70 to 94, so the best is the last one made, customer 25.
  for (int i = 0; i < 25; ++i) many.push_back(cand(i + 1, 70 + i));
  PushChoice all = choose(many);
  ASSERT_EQ(all.picked.size(), 20u);
  EXPECT_EQ(all.remain, 0);
  EXPECT_EQ(all.picked.front()->cust_id, 25);
  EXPECT_EQ(all.picked.front(), &many[24]);  // the records themselves

  // Customer 1 is pushed once, with the fit of 90, and 20 - 2 leaves 18.
  const std::vector<PushCandidate> twice = {cand(1, 70, 1), cand(1, 90, 2), cand(2, 80)};
  const PushChoice t = choose(twice);
  ASSERT_EQ(t.picked.size(), 2u);
  EXPECT_EQ(t.picked[0]->intel_id, 2);
  EXPECT_EQ(t.remain, 18);

  const std::vector<PushCandidate> same = {cand(1, 70, 1, "B"), cand(2, 70, 1, "B")};
  EXPECT_EQ(choose(same).picked[0]->cust_id, 1);  // stable on equal keys

  const PushChoice none = choose({});
  EXPECT_TRUE(none.picked.empty());
  EXPECT_EQ(none.remain, 20);
  // The limit may come as text; text that is no number throws.
  EXPECT_EQ(choose(many, QStringLiteral("5")).picked.size(), 5u);
  EXPECT_THROW(choose(many, QStringLiteral("abc")), std::invalid_argument);

  // With 18 links stored, 20 - 18 leaves room for two of the three.
  links_today(18);
  const std::vector<PushCandidate> three = {cand(1, 70), cand(2, 71), cand(3, 72)};
  const PushChoice two = choose(three);
  EXPECT_EQ(two.picked.size(), 2u);
  EXPECT_EQ(two.remain, 0);
}

TEST_F(PushChoiceTest, TodaysLinksOfTheSalespersonCount) {
  CONFIG.set("sales_name", "小王");
  links_today(15, QStringLiteral("小李"));
  links_today(5, QString());
  // The 15 links of 小李 don't count, the 5 without a name do: 20 - 5 - 1 = 14.
  EXPECT_EQ(choose({cand(1, 70)}).remain, 14);
  links_today(15, QStringLiteral("小王"));
  const PushChoice full = choose({cand(1, 70)});
  EXPECT_TRUE(full.picked.empty());
  EXPECT_EQ(full.remain, 0);
  CONFIG.erase("sales_name");
  // With no name set, the links of other names count as well; the 5 unnamed ones alone would have
  // left room for this push.
  EXPECT_TRUE(choose({cand(1, 70)}).picked.empty());
}

}  // namespace
}  // namespace vm
