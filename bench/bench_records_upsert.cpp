// The card write path into 1,000 / 10,000 / 100,000 stored customers: a new card, a
// matching card, and a batch of new rows in one transaction with the import's index.
#include <benchmark/benchmark.h>

#include <QFile>
#include <malloc.h>
#include <thread>

#include "bench_records_db.h"
#include "records/customer_dedupe.h"
#include "records/upsert_customer.h"
#include "db/write_lock.h"
#include "records/customer_exhibition_links.h"

namespace {

using namespace vm;

ojson new_card(int i) {
  return {{"name", QStringLiteral("新联系人%1").arg(i).toStdString()},
          {"full_name", QStringLiteral("广州市新客%1贸易有限公司").arg(i).toStdString()},
          {"phone", QStringLiteral("137%1").arg(i, 8, 10, QLatin1Char('0')).toStdString()},
          {"product_line", "照明"},
          {"industry", "灯具"},
          {"exhibition_ids", "广州灯光展"},
          {"digest", "客户问展位费用"}};
}

ojson matching_card(int i, int stored) {
  const int k = (i * 7919) % stored;
  return {{"name", bench::sample_name(k).toStdString()},
          {"full_name", bench::sample_full_name(k).toStdString()},
          {"note", "再次来访"},
          {"digest", "又问了报价"}};
}

// One call on the caller's connection, as the card routes make it; the commit is theirs.
double one_call_us(const ojson& card) {
  WriteGuard g;
  auto c = get_connection();
  const auto a = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(upsert_customer(card, &c->raw(), QStringLiteral("截图")));
  const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - a).count();
  c->commit();
  return us;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_UpsertNew(benchmark::State& state) {
  bench::BenchFolder folder(static_cast<int>(state.range(0)));
  one_call_us(new_card(-1));  // the first call builds the lookup memo
  int i = 0;
  for (auto _ : state) state.SetIterationTime(one_call_us(new_card(i++)) / 1e6);
}
BENCHMARK(BM_UpsertNew)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_UpsertMatching(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  bench::BenchFolder folder(n);
  one_call_us(matching_card(0, n));
  int i = 0;
  for (auto _ : state) state.SetIterationTime(one_call_us(matching_card(i++, n)) / 1e6);
}
BENCHMARK(BM_UpsertMatching)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// `rows` new cards in one transaction with a dedupe index, as an import batch writes them.
double batch_per_row_us(int stored, int rows) {
  bench::BenchFolder folder(stored);
  one_call_us(new_card(-1));
  WriteGuard g;
  auto c = get_connection();
  DedupeIndex index;
  const auto a = std::chrono::steady_clock::now();
  for (int i = 0; i < rows; ++i) upsert_customer(new_card(i), &c->raw(), QStringLiteral("Excel"), &index);
  c->commit();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - a).count() / rows;
}

// Resident memory of the process in MB, from /proc.
double rss_mb() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
  return -1;
}

// The lookup memo at 100,000 customers: four writer threads, then 100 connections
// opened, used and closed, each on a thread of its own.
void memo_memory_figures() {
  bench::BenchFolder folder(100000);
  get_connection()->close();
  // What the folder's set-up left free goes back first, so only the memo and the
  // writers' connections count.
  malloc_trim(0);
  const double before = rss_mb();
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([t] {
      for (int i = 0; i < 50; ++i) upsert_customer(matching_card(t * 50 + i, 100000));
      _db_pool_close_thread();
    });
  for (auto& w : writers) w.join();
  const double four = rss_mb();
  for (int i = 0; i < 100; ++i) {
    std::thread([i] {
      benchmark::DoNotOptimize(find_customer_by_dedupe({}, bench::sample_full_name(i)));
      _db_pool_close_thread();
    }).join();
  }
  const double hundred = rss_mb();
  bench::figure("dedupe_memo_rss_100k_4_writers", four - before, "MB");
  bench::figure("dedupe_memo_rss_growth_after_100_connections", hundred - four, "MB");
}

void figures() {
  memo_memory_figures();
  for (int stored : {1000, 10000, 100000}) {
    bench::BenchFolder folder(stored);
    one_call_us(new_card(-1));
    std::vector<double> fresh, match;
    for (int i = 0; i < 301; ++i) {
      fresh.push_back(one_call_us(new_card(i)));
      match.push_back(one_call_us(matching_card(i, stored)));
    }
    const std::string s = std::to_string(stored / 1000) + "k";
    bench::figure(("upsert_new_at_" + s + "_median").c_str(), median(fresh) / 1000.0, "ms");
    bench::figure(("upsert_match_at_" + s + "_median").c_str(), median(match) / 1000.0, "ms");
    if (stored == 100000) {
      // The new card's call beside one read of the whole table's dedupe columns (what a
      // lookup without its memo reads), in turns (the order swapped every round): the
      // median of the rounds' ratios. Far under 1 means the call does not scan.
      std::vector<double> ratio;
      for (int i = 0; i < 41; ++i) {
        double call = 0, scan = 0;
        const auto read_all = [] {
          auto c = get_connection();
          DbCursor cur = c->cursor();
          const auto a = std::chrono::steady_clock::now();
          qint64 rows = 0;
          cur.execute_each(QStringLiteral("SELECT id, name, company, full_name, phone FROM customers"), {},
                           [&rows](const DbRowView&) { ++rows; });
          benchmark::DoNotOptimize(rows);
          return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - a).count();
        };
        if (i % 2 == 0) {
          call = one_call_us(new_card(1000 + i));
          scan = read_all();
        } else {
          scan = read_all();
          call = one_call_us(new_card(1000 + i));
        }
        ratio.push_back(call / scan);
      }
      bench::figure("upsert_new_at_100k_vs_full_read", median(ratio), "x");
    }
  }
  double per_row_10k = 0;
  for (int stored : {1000, 10000, 100000}) {
    const std::string s = std::to_string(stored / 1000) + "k";
    per_row_10k = batch_per_row_us(stored, 10000);
    bench::figure(("upsert_batch_10000_into_" + s + "_per_row").c_str(), per_row_10k, "us");
  }
  const double per_row_1k = batch_per_row_us(100000, 1000);
  bench::figure("upsert_batch_1000_into_100k_per_row", per_row_1k, "us");
  bench::figure("upsert_batch_per_row_10000_vs_1000", per_row_10k / per_row_1k, "x");

  // The whole-table read the lookup would make on every call without its memo.
  {
    bench::BenchFolder folder(100000);
    std::vector<double> scan;
    for (int i = 0; i < 11; ++i) {
      const auto a = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(find_customer_by_dedupe({}, QStringLiteral("不存在%1有限公司").arg(i)));
      scan.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
    }
    bench::figure("dedupe_lookup_by_full_read_at_100k_median", median(scan), "ms");
  }
}

}  // namespace

int main(int argc, char** argv) {
  install_customer_exhibition_links();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  figures();
  return 0;
}
