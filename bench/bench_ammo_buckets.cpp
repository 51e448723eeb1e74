// Exhibitor lists without the AI: cutting 5,000 rows into buckets against a dictionary of
// 40 categories by 20 keywords, beside its floor measured in the same run (each row
// lower-cased once and scanned against one keyword table read beforehand); and the roster
// verdict of a 50,000-row sheet beside the same call on an 80-row copy of it.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <vector>

#include "ammo/product_buckets.h"
#include "ammo/roster_detection.h"
#include "bench_common.h"
#include "core/log.h"
#include "core/text.h"
#include "exhibitions/dictionaries.h"
#include "support/document_fixtures.h"

namespace vm {
namespace {

constexpr int kCategories = 40;
constexpr int kKeywords = 20;
constexpr int kRows = 5000;

QTemporaryDir* g_dir = nullptr;
QString file(const char* name) { return g_dir->path() + QLatin1Char('/') + QLatin1String(name); }

QString keyword(int c, int k) { return QStringLiteral("品类%1词%2").arg(c).arg(k); }

ojson dictionary() {
  ojson cats = ojson::object();
  for (int c = 0; c < kCategories; ++c) {
    ojson words = ojson::array();
    for (int k = 0; k < kKeywords; ++k) words.push_back(to_utf8(keyword(c, k)));
    cats[to_utf8(QStringLiteral("分类%1").arg(c))] = std::move(words);
  }
  return {{"categories", cats}};
}

// Rows spread over every category and keyword, one in ten matching none.
std::vector<ExhibitorRow> rows() {
  std::vector<ExhibitorRow> out;
  for (int i = 0; i < kRows; ++i) {
    const QString product = i % 10 == 9 ? QStringLiteral("综合贸易 进出口") : QStringLiteral("主营 ") + keyword(i % kCategories, i % kKeywords);
    out.push_back({QStringLiteral("华东第%1号机械制造有限公司").arg(i), product, {}});
  }
  return out;
}

// The floor: the keyword table lower-cased once, each row lower-cased once and scanned.
struct Floor {
  std::vector<std::pair<QString, QStringList>> table;
  Floor() {
    for (int c = 0; c < kCategories; ++c) {
      QStringList words;
      for (int k = 0; k < kKeywords; ++k) words << keyword(c, k).toLower();
      table.emplace_back(QStringLiteral("分类%1").arg(c), words);
    }
  }
  int run(const std::vector<ExhibitorRow>& rows) const {
    int hits = 0;
    for (const ExhibitorRow& r : rows) {
      const QString text = (r.company + QLatin1Char(' ') + r.product).toLower();
      for (const auto& [name, words] : table) {
        if (std::any_of(words.begin(), words.end(), [&](const QString& w) { return text.contains(w); })) {
          ++hits;
          break;
        }
      }
    }
    return hits;
  }
};


void BM_BuildBucketBlocks(benchmark::State& state) {
  const auto list = rows();
  for (auto _ : state) benchmark::DoNotOptimize(build_bucket_blocks(list));
}
BENCHMARK(BM_BuildBucketBlocks)->Unit(benchmark::kMillisecond);

void BM_BucketFloor(benchmark::State& state) {
  const auto list = rows();
  const Floor floor;
  for (auto _ : state) benchmark::DoNotOptimize(floor.run(list));
}
BENCHMARK(BM_BucketFloor)->Unit(benchmark::kMillisecond);

void BM_RosterFile(benchmark::State& state) {
  const QString path = file(state.range(0) == 80 ? "roster80.xlsx" : "roster50k.xlsx");
  for (auto _ : state) benchmark::DoNotOptimize(detect_roster_file(path));
}
BENCHMARK(BM_RosterFile)->Arg(80)->Arg(50000)->Unit(benchmark::kMillisecond);

// A roster as salespeople keep one: company, booth, contact, phone and salesperson.
void write_roster(const QString& path, int n) {
  using Cell = test::FixtureCell;
  std::vector<std::vector<Cell>> sheet = {
      {Cell(QStringLiteral("企业名称")), Cell(QStringLiteral("展位号")), Cell(QStringLiteral("联系人")),
       Cell(QStringLiteral("电话")), Cell(QStringLiteral("业务员"))}};
  for (int i = 0; i < n; ++i) {
    sheet.push_back({Cell(QStringLiteral("青岛第%1机械制造有限公司").arg(i)), Cell(QStringLiteral("A%1").arg(i)),
                     Cell(QStringLiteral("王经理")), Cell(13800000000.0 + i), Cell(QStringLiteral("李娜"))});
  }
  test::write_workbook(path, {{QStringLiteral("名单"), sheet}});
}

}  // namespace
}  // namespace vm

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QTemporaryDir dir;
  vm::g_dir = &dir;
  vm::set_log_sink([](const QString&) {});
  vm::set_INDUSTRY_DICT(vm::dictionary());
  vm::CONFIG.set("view_mode", "project");
  vm::write_roster(vm::file("roster50k.xlsx"), 50000);
  vm::write_roster(vm::file("roster80.xlsx"), 79);  // the header and 79 rows: the 80 rows the verdict reads

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const auto list = vm::rows();
  const vm::Floor floor;
  const auto buckets = vm::bench::paired_ms([&] { benchmark::DoNotOptimize(vm::build_bucket_blocks(list)); },
                                        [&] { benchmark::DoNotOptimize(floor.run(list)); }, 15);
  const auto roster =
      vm::bench::paired_ms([] { benchmark::DoNotOptimize(vm::detect_roster_file(vm::file("roster50k.xlsx"))); },
                       [] { benchmark::DoNotOptimize(vm::detect_roster_file(vm::file("roster80.xlsx"))); }, 15);
  std::printf("build_bucket_blocks %.2f ms, floor %.2f ms; detect_roster_file 50,000 rows %.2f ms, 80 rows %.2f ms\n",
              buckets.figure_ms, buckets.floor_ms, roster.figure_ms, roster.floor_ms);
  vm::bench::figure("build_bucket_blocks_5k_rows_vs_floor", buckets.figure_ms / buckets.floor_ms, "x");
  vm::bench::figure("detect_roster_file_50k_vs_80_rows", roster.figure_ms / roster.floor_ms, "x");
  return 0;
}
