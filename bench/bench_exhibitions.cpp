// Costs of the show rules that run once per customer: the nearest show, the radar cluster
// id, and the dictionary level of the product-line classification.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "core/config_store.h"
#include "core/config_tables.h"
#include "core/log.h"
#include "exhibitions/classification.h"
#include "exhibitions/cluster_id.h"
#include "exhibitions/dictionaries.h"
#include "exhibitions/org_schedules.h"

namespace {

using vm::ojson;

// Also the divisor of the per-customer figures, so every pass has to walk exactly this many items.
constexpr int kCustomers = 10000;
constexpr int kIndustries = 40;
constexpr int kShowsPerIndustry = 25;
const char* kCountries[] = {"越南", "印尼", "沙特", "迪拜", "巴西", "墨西哥", "南非", "波兰", "土耳其", "泰国"};

// Building it changes the working directory of the whole process to a temporary folder, which
// lives as long as the fixture.
struct Fixture {
  QTemporaryDir dir;
  QStringList industries;       // a customer's industry
  QStringList shows;            // a customer's bound show
  QStringList product_texts;

  Fixture() {
    // Comes first because the paths below are relative.
    QDir::setCurrent(dir.path());
    QDir().mkpath("config/company_dicts/lantour");
    ojson inds = ojson::object();
    std::vector<std::string> all_shows;
    for (int i = 0; i < kIndustries; ++i) {
      ojson events = ojson::array();
      for (int s = 0; s < kShowsPerIndustry; ++s) {
        // Days run from 1 to 25, so the end two days later is at most the 27th and valid in
        // February too. For s = 13 this gives month 2 and day 17, written as 2027.2.17-2.19.
        const int month = 1 + (s % 12), day = 1 + (s * 7 % 25);
        const std::string name = "2027" + std::string(kCountries[s % 10]) + "行业" + std::to_string(i) + "第" +
                                 std::to_string(s) + "展";
        events.push_back({{"name", name}, {"date", "2027." + std::to_string(month) + "." + std::to_string(day) + "-" +
                                                       std::to_string(month) + "." + std::to_string(day + 2)}});
        all_shows.push_back(name);
      }
      // The key is longer than the customers' text: they carry 行业7 where the key is 行业7大类.
      inds["行业" + std::to_string(i) + "大类"] = {{"events", events}};
    }
    QFile twin("config/company_dicts/lantour/lantour.json.bin");
    twin.open(QIODevice::WriteOnly);
    twin.write(vm::encode_cfg_twin(QString::fromStdString(ojson{{"industries", inds}}.dump())).toLatin1());
    // Closing flushes the encoded text to disk before anything reads the schedule.
    twin.close();

    ojson cats = ojson::object();
    // Makes 600 distinct words, 20 in each of 30 categories.
    for (int c = 0; c < 30; ++c) {
      ojson words = ojson::array();
      for (int w = 0; w < 20; ++w) words.push_back("品类" + std::to_string(c) + "词" + std::to_string(w));
      cats["大类" + std::to_string(c)] = words;
    }
    vm::set_INDUSTRY_DICT(ojson{{"categories", cats}});

    for (int k = 0; k < kCustomers; ++k) {
      industries << QStringLiteral("行业%1").arg(k % kIndustries);
      // 37 shares no factor with the 1,000 shows, so each is bound to exactly ten customers. The
      // show need not belong to the customer's industry: k = 30 takes show 110, from industry 4.
      shows << QString::fromStdString(all_shows[(k * 37) % all_shows.size()]);
      // Half the texts hit late in the index, half miss it.
      product_texts << (k % 2 ? QStringLiteral("主营 品类%1词%2 及相关配件，出口东南亚").arg(k % 30).arg(k % 20)
                              : QStringLiteral("一家做各类五金工具和劳保用品的贸易公司，客户遍布中东与南美"));
    }
  }
};

// Built once, on the first call, and shared by all passes.
Fixture& fx() {
  static Fixture f;
  return f;
}

void nearest_all(bool cold) {
  // Caches are dropped once per pass, not per customer, so the cold figure spreads one refill over
  // 10,000 lookups in 40 industries.
  if (cold) vm::_reset_schedule_caches();
  for (const QString& ind : fx().industries) benchmark::DoNotOptimize(vm::nearest_exhibition_for(ind));
}

void cluster_all() {
  // Set in every pass because classify_all switches the same global setting to another mode;
  // neither pass then depends on which ran before.
  vm::CONFIG.set("view_mode", "industry");
  for (const QString& s : fx().shows) benchmark::DoNotOptimize(vm::radar_cluster_id(s));
}

void classify_all() {
  vm::CONFIG.set("view_mode", "project");  // the show dictionary of the project edition
  for (const QString& t : fx().product_texts)
    benchmark::DoNotOptimize(vm::strict_classify_by_dict(QStringLiteral("客户"), t, QString(), true));
}

void BM_NearestCold(benchmark::State& st) {
  for (auto _ : st) nearest_all(true);
  st.SetItemsProcessed(st.iterations() * kCustomers);
}
void BM_NearestWarm(benchmark::State& st) {
  // An untimed pass fills the caches before the measured loop.
  nearest_all(false);
  for (auto _ : st) nearest_all(false);
  st.SetItemsProcessed(st.iterations() * kCustomers);
}
void BM_ClusterId(benchmark::State& st) {
  for (auto _ : st) cluster_all();
  st.SetItemsProcessed(st.iterations() * kCustomers);
}
void BM_ClassifyRuleLevel(benchmark::State& st) {
  for (auto _ : st) classify_all();
  st.SetItemsProcessed(st.iterations() * kCustomers);
}
BENCHMARK(BM_NearestCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NearestWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClusterId)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassifyRuleLevel)->Unit(benchmark::kMillisecond);

// Median microseconds per customer over a few whole passes.
double per_item_us(const std::function<void()>& pass) {
  std::vector<double> runs;
  for (int r = 0; r < 5; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    pass();
    // Pass time over customers: 25 ms is 25,000 us, or 2.5 us each.
    runs.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / kCustomers);
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

void figure(const char* name, double value, const char* unit) {
  std::printf("FIGURE %s: %.3f %s\n", name, value, unit);
  // Appends, so successive figures collect in one file. With the variable unset or the file not
  // opening, the figure goes to standard output alone.
  if (const char* path = std::getenv("VM_BENCH_SUMMARY")) {
    if (FILE* f = std::fopen(path, "a")) {
      std::fprintf(f, "%s: %.3f %s\n", name, value, unit);
      std::fclose(f);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  figure("nearest_exhibition_cold_per_customer", per_item_us([] { nearest_all(true); }), "us");
  // The cold passes just before leave the caches filled, so no separate warm-up is needed here.
  figure("nearest_exhibition_warm_per_customer", per_item_us([] { nearest_all(false); }), "us");
  figure("radar_cluster_id_per_customer", per_item_us(cluster_all), "us");
  figure("classify_rule_level_per_text", per_item_us(classify_all), "us");
  benchmark::Shutdown();
  return 0;
}
