/*
 * Asks the cached lookups from four threads while the main thread replaces the data they read.
 * Each test writes a schedule, starts workers that compare every answer with the known one and
 * count mismatches in an atomic, changes the data meanwhile, joins the workers and expects zero
 * mismatches. The workers hold references to the test's locals, so the join must come before those
 * go out of scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "exh_fixture.h"
#include "exhibitions/classification.h"
#include "exhibitions/cluster_id.h"
#include "exhibitions/dictionaries.h"
#include "exhibitions/ex_index.h"

namespace vm {
namespace {

// Readers on worker threads while the GUI thread swaps the dictionaries: every reader sees
// one whole dictionary, old or new, and the caches answer the same as a single thread.
class Concurrency : public test::ExhTest {
 protected:
  ~Concurrency() override { _reset_dictionaries(); }
};

TEST_F(Concurrency, ReadersDuringDictionarySwaps) {
  // Both shows have the same dates, so their ids differ only by country, and a mixed-up answer is
  // noticed.
  write_twin(LANTOUR_SCHEDULE_PATH, ojson::parse(R"J({"industries": {
      "机床": {"events": [{"name": "越南机床展", "date": "2027.3.1-3.3"}]},
      "家具": {"events": [{"name": "沙特家具展", "date": "2027.3.1-3.3"}]}}})J"));
  // Today is fixed before the shows' dates, so the nearest show does not depend on the day the
  // test runs.
  set_exh_today(d("2027-01-01"));
  CONFIG.set("view_mode", "project");
  const ojson dict_a = ojson::parse(R"J({"categories": {"甲": ["模具"]}})J");
  const ojson dict_b = ojson::parse(R"J({"categories": {"乙": ["模具"]}})J");
  // Set before any worker starts, so that a reader cannot meet a state in which 模具 belongs to no
  // category.
  set_INDUSTRY_DICT(dict_a);

  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        // Adding `t` puts neighbouring threads out of step: at i = 0, thread 0 asks for 家具 and
        // thread 1 for 机床.
        const QString ind = (i + t) % 2 ? QStringLiteral("机床") : QStringLiteral("家具");
        const QString want = (i + t) % 2 ? QStringLiteral("越南机床展") : QStringLiteral("沙特家具展");
        if (nearest_exhibition_for(ind) != want) ++bad;
        if (radar_cluster_id(want, QStringLiteral("industry")) != QStringLiteral("2027-03-01|2027-03-03|") +
                                                                    (ind == QStringLiteral("机床") ? QStringLiteral("越南") : QStringLiteral("沙特")))
          ++bad;
        const QString cat = strict_classify_by_dict("甲", "模具", "", true).first;
        // Either dictionary may be in place at this moment, so both categories are right; 未分类
        // would mean that a reader saw neither.
        if (cat != QStringLiteral("甲") && cat != QStringLiteral("乙")) ++bad;
      }
    });
  }
  // Starts with `dict_b`, so the first swap already changes the content.
  for (int i = 0; i < 200 && !stop; ++i) set_INDUSTRY_DICT(i % 2 ? dict_a : dict_b);
  for (auto& w : workers) w.join();
  EXPECT_EQ(bad.load(), 0);
}

// The intel industry key on several threads while the schedule is read again: each call
// answers from one whole index, old or new.
TEST_F(Concurrency, IndustryKeysWhileTheScheduleIsReadAgain) {
  write_twin(QINGKE_SCHEDULE_PATH, ojson::parse(R"J({"industries": {
      "工业/机床展": {"events": [{"name": "上海国际机床展", "date": "2027.3.1-3.3"}]},
      "食品饮料展": {"events": [{"name": "上海国际食品展", "date": "2027.5.1-5.3"}]}}})J"));
  CONFIG.set("view_mode", "project");
  std::atomic<int> bad{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        const bool food = (i + t) % 2;
        // The names asked for lack the 国际 of the scheduled ones, so the key has to come from a
        // match in the index, not from equal names. 其他 would come back if nothing matched.
        const QString key = intel_industry_key(food ? QStringLiteral("上海食品展") : QStringLiteral("上海机床展"),
                                               QStringLiteral("其他"));
        if (key != (food ? QStringLiteral("食品饮料展") : QStringLiteral("工业/机床展"))) ++bad;
      }
    });
  }
  for (int i = 0; i < 100; ++i) _reset_schedule_caches();
  for (auto& w : workers) w.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace vm
