// Column writes and timeline entries on a database of 100,000 customers, beside the same
// statements through the raw SQLCipher API.
#include <benchmark/benchmark.h>

#include <sqlcipher/sqlite3.h>

#include "bench_records_db.h"
#include "records/customer_events.h"
#include "records/customer_exhibition_links.h"
#include "records/customer_record.h"
#include "records/upsert_customer.h"

namespace {

using namespace vm;
// Times update_customer and log_customer_event, first alone as registered benchmarks and then in
// turns with prepared statements on a second connection to the same database file. Both sides
// write the same values to the same ids, so the ratios show what the record layer adds. Updates
// share a transaction that is committed outside the timed calls, while a raw event pays for its
// own.
constexpr int N = 100000;

// A plain connection to a file that must already exist, as the open flags do not create one. It
// takes DB_KEY as BenchFolder left it, so the folder has to be built first.
struct Raw {
  sqlite3* db = nullptr;
  explicit Raw(const QString& path) {
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    const QByteArray k = DB_KEY.toUtf8();
    // The key must be given before the first statement touches the file, or SQLCipher cannot read
    // its pages.
    sqlite3_key(db, k.constData(), k.size());
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(db, 5000);
  }
  ~Raw() { sqlite3_close(db); }
  // Returns null if the SQL does not compile. The caller finalizes the statement before Raw
  // closes, since sqlite3_close refuses while statements are open.
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    return s;
  }
  void exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
};

void bind_text(sqlite3_stmt* s, int i, const QString& v) {
  const QByteArray b = v.toUtf8();
  // SQLITE_TRANSIENT makes SQLite copy the bytes, which are gone once this function returns.
  sqlite3_bind_text(s, i, b.constData(), b.size(), SQLITE_TRANSIENT);
}

void ours_update(DbCursor& cur, int i) {
  // 7919 shares no factor with N, so the ids are scattered and do not repeat within N calls: i = 1
  // gives 7920, i = 13 gives 2948.
  update_customer(cur, 1 + (i * 7919) % N,
                  {{"full_name", QStringLiteral("更新%1有限公司").arg(i)}, {"search_confidence", "high"},
                   {"last_interaction", "2026-06-15 10:00"}});
}

void raw_update(Raw& raw, sqlite3_stmt* s, int i) {
  // Autocommit is on while no transaction is open, so the first call of a round begins one and the
  // rest join it; the caller commits.
  if (sqlite3_get_autocommit(raw.db)) raw.exec("BEGIN");
  sqlite3_reset(s);
  bind_text(s, 1, QStringLiteral("更新%1有限公司").arg(i));
  bind_text(s, 2, QStringLiteral("high"));
  bind_text(s, 3, QStringLiteral("2026-06-15 10:00"));
  sqlite3_bind_int64(s, 4, 1 + (i * 7919) % N);
  sqlite3_step(s);
}

void raw_event(Raw& raw, sqlite3_stmt* s, int i) {
  raw.exec("BEGIN");
  sqlite3_reset(s);
  sqlite3_bind_int64(s, 1, 1 + i % N);
  bind_text(s, 2, QStringLiteral("建档更新"));
  bind_text(s, 3, QStringLiteral("截图：命中已有客户（全称相同），已补空字段"));
  bind_text(s, 4, QStringLiteral("2026-06-15 10:00"));
  sqlite3_step(s);
  raw.exec("COMMIT");
}

const char* RAW_UPDATE =
    "UPDATE customers SET full_name = ?, search_confidence = ?, last_interaction = ? WHERE id = ?";
const char* RAW_EVENT =
    "INSERT INTO customer_events (customer_id, event_type, content, created_at) VALUES (?, ?, ?, ?)";

void BM_UpdateCustomer3Cols(benchmark::State& state) {
  bench::BenchFolder folder(N);
  DbCursor cur = get_connection()->cursor();
  int i = 0;
  for (auto _ : state) ours_update(cur, i++);
  // Committed after the loop, so the timing covers the updates and not the commit.
  get_connection()->commit();
}
BENCHMARK(BM_UpdateCustomer3Cols)->Unit(benchmark::kMicrosecond);

void BM_LogCustomerEvent(benchmark::State& state) {
  bench::BenchFolder folder(N);
  int i = 0;
  for (auto _ : state) log_customer_event(1 + i++ % N, QStringLiteral("建档更新"), QStringLiteral("截图：命中已有客户"));
}
BENCHMARK(BM_LogCustomerEvent)->Unit(benchmark::kMicrosecond);

void side_by_side() {
  bench::BenchFolder folder(N);
  // Declared after folder and so closed before the folder is taken down.
  Raw raw(folder.db_file());
  sqlite3_stmt* upd = raw.prepare(RAW_UPDATE);
  sqlite3_stmt* ev = raw.prepare(RAW_EVENT);
  constexpr int RUNS = 2001;
  // Warm both paths, then alternate rounds so neither gets a warmer cache.
  DbCursor cur = get_connection()->cursor();
  ours_update(cur, 0);
  raw_update(raw, upd, 0);
  double ours_u = 0, raw_u = 0, ours_e = 0, raw_e = 0;
  std::vector<double> ou, ru, oe, re;
  for (int round = 0; round < 5; ++round) {
    ou.push_back(bench::median_us(RUNS, [&](int i) { ours_update(cur, i); }));
    // SQLite admits one writer at a time, so our transaction ends before the raw side's round, and
    // the raw one before the events.
    get_connection()->commit();
    ru.push_back(bench::median_us(RUNS, [&](int i) { raw_update(raw, upd, i); }));
    raw.exec("COMMIT");
    oe.push_back(bench::median_us(201, [](int i) {
      log_customer_event(1 + i % N, QStringLiteral("建档更新"), QStringLiteral("截图：命中已有客户（全称相同），已补空字段"));
    }));
    re.push_back(bench::median_us(201, [&](int i) { raw_event(raw, ev, i); }));
  }
  // Takes a copy to sort, and picks the third of the five round medians.
  auto med = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  ours_u = med(ou);
  raw_u = med(ru);
  ours_e = med(oe);
  raw_e = med(re);
  sqlite3_finalize(upd);
  sqlite3_finalize(ev);
  bench::figure("update_customer_3cols_100k_median", ours_u, "us");
  bench::figure("update_customer_3cols_raw_100k_median", raw_u, "us");
  bench::figure("update_customer_vs_raw", ours_u / raw_u, "x");
  bench::figure("log_customer_event_100k_median", ours_e, "us");
  bench::figure("log_customer_event_raw_100k_median", raw_e, "us");
  bench::figure("log_customer_event_vs_raw", ours_e / raw_e, "x");
}

}  // namespace

// The install calls come ahead of the benchmarks because each BenchFolder creates its database
// anew.
int main(int argc, char** argv) {
  // The files carry every trigger a real file has (change log, show-list marks).
  install_records_startup();
  install_customer_exhibition_links();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  side_by_side();
  return 0;
}
