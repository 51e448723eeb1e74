// The schema run on a new file and on a current file of 100,000 customers and
// 1,000,000 messages, with every start-up backfill registered, beside one full
// integrity check of that file; the daily backup of that file beside a plain copy of
// it. All in the same run.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench_common.h"
#include "db/backup.h"
#include "core/clock.h"
#include "db/db.h"
#include "db/db_driver.h"
#include "db/db_key.h"
#include "db/db_pool.h"
#include "core/log.h"
#include "db/schema.h"
#include "records/customer_exhibition_links.h"
#include "records/upsert_customer.h"

namespace {

const char* kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
QString g_new_dir, g_big_dir;

int scale_customers() {
  const char* s = std::getenv("VM_BENCH_CUSTOMERS");
  return s ? std::atoi(s) : 100000;
}

void enter(const QString& dir) {
  vm::_db_pool_close_all();
  QDir::setCurrent(dir);
  QDir().mkpath(QStringLiteral("data"));
}

std::shared_ptr<vm::DbConnection> open_keyed() {
  vm::DbOpenOptions o;
  o.key = vm::DB_KEY;
  o.busy_timeout_ms = 10000;
  return vm::DbConnection::open(vm::DB_PATH, o);
}

// A current file: the schema, then customers with ten messages each.
void build_big_file() {
  enter(g_big_dir);
  vm::init_db();
  auto c = open_keyed();
  const int customers = scale_customers();
  const QString line = QStringLiteral("您好，我们是做数控机床配件的，想了解一下明年展会的展位价格和往届观众数据，方便的话请发一份资料。");
  QString report;
  for (int k = 0; k < 6; ++k) report += QStringLiteral("【客户画像】该客户主营数控机床配件，出口东南亚，计划明年参展并关注展位价格与观众质量；建议先发往届数据再约电话。");
  for (int i = 0; i < customers; ++i) {
    c->execute(QStringLiteral("INSERT INTO customers (name, company, status, industry, exhibition_ids, created_at) VALUES (?, ?, '跟进中', '工业/机床展', '2027上海机床展', '2026-12-01 10:00:00')"),
               {QStringLiteral("联系人%1").arg(i), QStringLiteral("江城某某机械有限公司%1").arg(i)});
    // Five turns each way: short questions, long answers.
    for (int m = 0; m < 10; ++m) {
      const bool answer = m % 2;
      c->execute(QStringLiteral("INSERT INTO messages (customer_id, role, content, created_at) VALUES (?, ?, ?, '2026-12-01 10:00:00')"),
                 {i + 1, answer ? QStringLiteral("assistant") : QStringLiteral("user"),
                  answer ? report + QString::number(m) : line + QString::number(m)});
    }
  }
  c->commit();
  c->close();
  vm::init_db();  // the start that fills what the rows above need: the file is current after it
}

void BM_schema_new_file(benchmark::State& state) {
  vm::set_log_sink([](const QString&) {});
  for (auto _ : state) {
    state.PauseTiming();
    enter(g_new_dir);
    for (const QString& f : {vm::DB_PATH, vm::DB_PATH + "-wal", vm::DB_PATH + "-shm"}) QFile::remove(f);
    state.ResumeTiming();
    vm::init_db();
  }
}

void BM_schema_current_file(benchmark::State& state) {
  enter(g_big_dir);
  for (auto _ : state) vm::init_db();
}

void BM_integrity_check(benchmark::State& state) {
  enter(g_big_dir);
  for (auto _ : state) {
    auto c = open_keyed();
    benchmark::DoNotOptimize(c->execute(QStringLiteral("PRAGMA integrity_check")).fetchall());
    c->close();
  }
}

// The daily backup beside a plain copy of the same file, in turns: the median of the
// pairs' ratios, so a change of the machine's load touches both sides alike.
struct BackupPairs {
  double backup_ms = -1, copy_ms = -1, ratio = -1;
};
BackupPairs backup_beside_copy(int pairs) {
  enter(g_big_dir);
  std::vector<double> backups, copies, ratios;
  for (int i = 0; i < pairs; ++i) {
    QDir(vm::BACKUP_DIR).removeRecursively();
    QFile::remove(QStringLiteral("data/copy.db"));
    const double b = vm::bench::median_ms([] { vm::auto_backup(); }, 1);
    const double c = vm::bench::median_ms([] { QFile::copy(vm::DB_PATH, QStringLiteral("data/copy.db")); }, 1);
    backups.push_back(b);
    copies.push_back(c);
    ratios.push_back(c > 0 ? b / c : -1.0);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  QFile::remove(QStringLiteral("data/copy.db"));
  return {median(backups), median(copies), median(ratios)};
}

BENCHMARK(BM_schema_new_file)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_schema_current_file)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_integrity_check)->Unit(benchmark::kMillisecond)->Iterations(2);

double find(const vm::bench::Recorder& rec, const std::string& prefix) {
  for (const auto& [name, t] : rec.times)
    if (name.rfind(prefix, 0) == 0) return t;
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir a, b;
  g_new_dir = a.path();
  g_big_dir = b.path();
  vm::DB_KEY = QString::fromLatin1(kKey);
  vm::load_sqlcipher_driver();
  vm::install_customer_exhibition_links();
  vm::install_records_startup();
  vm::set_log_sink([](const QString&) {});
  std::fprintf(stderr, "building a file of %d customers and %d messages ...\n", scale_customers(), scale_customers() * 10);
  build_big_file();
  benchmark::Initialize(&argc, argv);
  vm::bench::Recorder rec;
  benchmark::RunSpecifiedBenchmarks(&rec);

  const double run = find(rec, "BM_schema_current_file"), check = find(rec, "BM_integrity_check");
  const BackupPairs backup = backup_beside_copy(5);
  vm::bench::figure("db_schema_new_file", find(rec, "BM_schema_new_file"), "ms");
  vm::bench::figure("db_schema_current_vs_integrity_check", check > 0 ? run / check : -1.0, "x");
  vm::bench::figure("db_schema_current_file", run, "ms");
  vm::bench::figure("db_backup_ms", backup.backup_ms, "ms");
  vm::bench::figure("db_backup_file_copy_ms", backup.copy_ms, "ms");
  vm::bench::figure("db_backup_vs_file_copy", backup.ratio, "x");
  vm::_db_pool_close_all();
  return 0;
}
