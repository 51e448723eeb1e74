// Costs of the exhibition-name rules: the intel industry key against a large project
// schedule (it runs on the GUI thread at every intel-view refresh), and the name score
// over the scope resolution's load of pairs beside its floor, intersecting the same sets.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench_common.h"
#include "core/config_store.h"
#include "core/config_tables.h"
#include "exhibitions/ex_index.h"
#include "exhibitions/ex_name_match.h"
#include "exhibitions/org_schedules.h"

namespace {

using vm::ojson;

// Builds one fixture of generated exhibition names and times three things on it: the industry key
// lookup, the pairwise name score and a bare set intersection. fx() creates the fixture on first
// use and keeps it until exit, so the registered benchmarks and the figures main prints share the
// same data. The fixture's constructor moves the process into a temporary folder and writes the
// schedule there, which has to happen before main loads that schedule.
constexpr int kIndustries = 40;
// 40 industries of 50 shows make the 2,000 that the figure names quote, so a change here calls for
// new figure names.
constexpr int kShows = 50;
constexpr int kCustomers = 5000;
constexpr int kNamesPerCustomer = 3;
constexpr int kEntries = 200;
const char* kPlaces[] = {"上海", "越南", "印尼", "广州", "深圳", "", "迪拜", "青岛", "", "宁波"};
const char* kTrades[] = {"机床", "食品饮料", "家居建材", "汽车零部件", "五金工具", "新能源", "包装印刷", "纺织服装"};

// The name follows from i and s alone: (37, 45) gives edition 45 % 20 + 1 = 6, place 82 % 10 = 2,
// trade 304 % 8 = 0 and year 2027. Names are not unique, since s and s + 40 of one industry agree
// in every part. The two empty places yield names without a place.
std::string show_name(int i, int s) {
  return "第" + std::to_string(s % 20 + 1) + "届" + kPlaces[(i + s) % 10] + "国际" + kTrades[(i * 7 + s) % 8] +
         "博览会（" + std::to_string(2026 + s % 2) + "）";
}

struct Fixture {
  QTemporaryDir dir;
  QString hit;   // the name of a show late in the schedule
  QString miss;  // a name that matches nothing
  std::vector<QString> cust_norm;
  std::vector<vm::ExGrams> cust_grams;
  std::vector<QString> entry_norm;
  std::vector<vm::ExGrams> entry_grams;

  Fixture() {
    QDir::setCurrent(dir.path());
    QDir().mkpath("config/company_dicts/qingke");
    ojson inds = ojson::object();
    for (int i = 0; i < kIndustries; ++i) {
      ojson events = ojson::array();
      for (int s = 0; s < kShows; ++s)
        events.push_back({{"name", show_name(i, s)}, {"date", "2027." + std::to_string(s % 12 + 1) + ".10-12"}});
      inds["行业" + std::to_string(i) + "/大类"] = {{"events", events}};
    }
    QFile twin("config/company_dicts/qingke/qingke.json.bin");
    twin.open(QIODevice::WriteOnly);
    twin.write(vm::encode_cfg_twin(QString::fromStdString(ojson{{"industries", inds}}.dump())).toLatin1());
    // Closing flushes the buffered bytes now; the object itself lives on until the constructor
    // ends.
    twin.close();
    vm::CONFIG.set("view_mode", "project");
    hit = QString::fromStdString(show_name(kIndustries - 3, kShows - 5));
    miss = QStringLiteral("完全陌生的行业聚会");

    for (int e = 0; e < kEntries; ++e) {
      // Walks the industries first and then the shows, so 200 entries cover shows 0 to 4 of all 40
      // industries: e = 85 is industry 5, show 2.
      entry_norm.push_back(vm::_norm_ex_name(QString::fromStdString(show_name(e % kIndustries, e / kIndustries))));
      entry_grams.push_back(vm::_ex_grams(entry_norm.back()));
    }
    for (int c = 0; c < kCustomers * kNamesPerCustomer; ++c) {
      // Every third name is a full one from the schedule, the others are short forms: c = 1 gives
      // 越南食品饮料展, while c = 5 meets an empty place and gives 新能源展.
      const std::string raw = c % 3 == 0 ? show_name(c % kIndustries, c % kShows)
                                         : std::string(kPlaces[c % 10]) + kTrades[c % 8] + "展";
      cust_norm.push_back(vm::_norm_ex_name(QString::fromStdString(raw)));
      cust_grams.push_back(vm::_ex_grams(cust_norm.back()));
    }
  }
};

Fixture& fx() {
  static Fixture f;
  return f;
}

// Scores 15,000 names against 200 entries, 3,000,000 pairs, with normalising and gram building
// already paid for in the fixture. The sum is returned so that the compiler cannot drop the calls.
long long score_all() {
  long long sum = 0;
  const Fixture& f = fx();
  for (std::size_t c = 0; c < f.cust_norm.size(); ++c)
    for (std::size_t e = 0; e < f.entry_norm.size(); ++e)
      sum += vm::_ex_name_score_pre(f.cust_norm[c], f.cust_grams[c], f.entry_norm[e], f.entry_grams[e]);
  return sum;
}

// The floor: the shared characters of the same precomputed sets, nothing else.
long long intersect_all() {
  long long sum = 0;
  const Fixture& f = fx();
  for (std::size_t c = 0; c < f.cust_grams.size(); ++c)
    for (std::size_t e = 0; e < f.entry_grams.size(); ++e) {
      const auto& a = f.cust_grams[c].chars;
      const auto& b = f.entry_grams[e].chars;
      auto i = a.begin(), j = b.begin();
      // A merge walk that needs both sequences in ascending order: {2,5,9} against {5,7,9} steps
      // past 2, counts 5, steps past 7 and counts 9, giving 2.
      while (i != a.end() && j != b.end()) {
        if (*i < *j) ++i;
        else if (*j < *i) ++j;
        else { ++sum; ++i; ++j; }
      }
    }
  return sum;
}

void BM_IntelIndustryKeyHit(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(vm::intel_industry_key(fx().hit, QStringLiteral("工作行业")));
}
void BM_IntelIndustryKeyMiss(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(vm::intel_industry_key(fx().miss, QStringLiteral("工作行业")));
}
void BM_NameScorePairs(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(score_all());
}
void BM_NameScoreFloor(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(intersect_all());
}
BENCHMARK(BM_IntelIndustryKeyHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IntelIndustryKeyMiss)->Unit(benchmark::kMicrosecond);
// One iteration is already three million pairs, so the count is fixed instead of left to the
// library to settle.
BENCHMARK(BM_NameScorePairs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NameScoreFloor)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const double pairs = double(kCustomers) * kNamesPerCustomer * kEntries;
  vm::bench::figure("intel_industry_key_2000_shows_hit", vm::bench::median_ms([] {
                      benchmark::DoNotOptimize(vm::intel_industry_key(fx().hit, QStringLiteral("工作行业")));
                    }, 201), "ms");
  vm::bench::figure("intel_industry_key_2000_shows_miss", vm::bench::median_ms([] {
                      benchmark::DoNotOptimize(vm::intel_industry_key(fx().miss, QStringLiteral("工作行业")));
                    }, 201), "ms");
  // Building the index again, as after a schedule change.
  const vm::ScheduleMap org = vm::_load_org_events(QStringLiteral("project"));
  vm::bench::figure("radar_ex_index_2000_shows", vm::bench::median_ms([&] {
                      benchmark::DoNotOptimize(vm::_radar_ex_index(*org));
                    }, 21), "ms");
  // Score and floor alternate, so both see the same machine.
  std::vector<double> score_ms, floor_ms;
  for (int r = 0; r < 5; ++r) {
    score_ms.push_back(vm::bench::median_ms([] { benchmark::DoNotOptimize(score_all()); }, 1));
    floor_ms.push_back(vm::bench::median_ms([] { benchmark::DoNotOptimize(intersect_all()); }, 1));
  }
  std::sort(score_ms.begin(), score_ms.end());
  std::sort(floor_ms.begin(), floor_ms.end());
  // Index 2 is the middle of five sorted rounds and must move if the round count does.
  const double score = score_ms[2], floor = floor_ms[2];
  // Milliseconds times 1e6 are nanoseconds: 300 ms over 3,000,000 pairs is 100 ns a pair.
  vm::bench::figure("ex_name_score_per_pair", score * 1e6 / pairs, "ns");
  vm::bench::figure("ex_name_score_floor_per_pair", floor * 1e6 / pairs, "ns");
  vm::bench::figure("ex_name_score_vs_floor", score / floor, "x");
  benchmark::Shutdown();
  return 0;
}
