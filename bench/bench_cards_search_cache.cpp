// The search cache read (hit and miss) at 1,000 and 100,000 rows beside a bare prepared
// SELECT by key, and the lead-file read and save on a 2 KB lead file and a 200 KB
// snapshot beside the same work done bare with nlohmann.
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <string>
#include <vector>

#include <sqlcipher/sqlite3.h>

#include "bench_records_db.h"
#include "cards/lead_files.h"
#include "cards/search_cache.h"
#include "core/clock.h"
#include "core/log.h"

namespace {

using vm::bench::median_us;
using ojson = nlohmann::ordered_json;

QString cache_key(int i) { return QStringLiteral("深圳市样本%1电子科技有限公司").arg(i); }

void fill_cache(int n) {
  vm::WriteGuard g;
  auto c = vm::get_connection();
  c->execute(QStringLiteral("DELETE FROM search_cache"));
  std::vector<vm::DbParams> rows;
  const QString stamp = vm::local_wall_naive().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  for (int i = 0; i < n; ++i) rows.push_back({cache_key(i), QStringLiteral("资料").repeated(200), stamp, QStringLiteral("多源检索")});
  c->executemany(QStringLiteral("INSERT INTO search_cache (company, result, updated_at, source) VALUES (?,?,?,?)"), rows);
  c->commit();
}

// The bare floor: one prepared statement, bound, stepped and reset per lookup.
double bare_select_us(int n, int runs, bool hit) {
  sqlite3* db = vm::get_connection()->raw().handle();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT result, source, updated_at FROM search_cache WHERE company = ?", -1, &st, nullptr);
  const double t = median_us(runs, [&](int i) {
    const std::string key = (hit ? cache_key(i % n) : cache_key(n + i)).toStdString();
    sqlite3_bind_text(st, 1, key.data(), int(key.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_text(st, 0));
      benchmark::DoNotOptimize(sqlite3_column_text(st, 1));
      benchmark::DoNotOptimize(sqlite3_column_text(st, 2));
    }
    sqlite3_reset(st);
  });
  sqlite3_finalize(st);
  return t;
}

double cache_us(int n, int runs, bool hit) {
  return median_us(runs, [&](int i) {
    benchmark::DoNotOptimize(vm::_try_cache(hit ? cache_key(i % n) : cache_key(n + i)));
  });
}

void write_file(const QString& path, const std::string& text) {
  QFile f(path);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(text.data(), qint64(text.size()));
}

std::string read_file(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll().toStdString();
}

// A lead file of about `bytes` bytes: the lead keys plus a snapshot section.
std::string lead_text(std::size_t bytes) {
  ojson j = {{"company", "深圳市样本电子科技有限公司"}, {"legal_person", "张三"}, {"phone", "13900000000"},
             {"address", "深圳市南山区科技园"}, {"alias", {"样本电子", "样本"}}, {"industries", ojson::object()}};
  ojson history = ojson::array();
  while (j.dump(2, ' ', false).size() + history.dump(2, ' ', false).size() < bytes)
    history.push_back({{"role", "user"}, {"content", "您好，请问贵司的灯具产品有哪些型号，交期多久？"}});
  j["chat_history"] = history;
  return j.dump(2, ' ', false);
}

// What a hit must do beyond the bare floor, measured in the same run: the pool's health
// check on every later request, the local clock read for the freshness test, and the
// result's UTF-8 decoded into text.
void print_hit_costs(int runs) {
  const double check = median_us(runs, [&](int) { benchmark::DoNotOptimize(vm::get_connection()); });
  const double clock = median_us(runs, [&](int) { benchmark::DoNotOptimize(vm::local_wall_naive()); });
  const QByteArray result = QStringLiteral("资料").repeated(200).toUtf8();
  const double decode = median_us(runs, [&](int) { benchmark::DoNotOptimize(QString::fromUtf8(result)); });
  std::printf("hit costs outside the floor: health check %.3f us, local clock %.3f us, result decode %.3f us\n", check,
              clock, decode);
}

struct LeadFigures {
  double read_ratio, save_ratio;
};

LeadFigures lead_figures(std::size_t bytes, int runs) {
  const QString name = QStringLiteral("深圳市样本电子科技有限公司");
  const QString path = vm::lead_file_path(name);
  vm::ensure_lead_files_dir();
  write_file(path, lead_text(bytes));
  const QString tmp = path + QStringLiteral(".tmp");
  const auto read = vm::bench::paired_ms([&] { benchmark::DoNotOptimize(vm::_try_local_leads(name)); },
                                         [&] { benchmark::DoNotOptimize(ojson::parse(read_file(path))); }, runs);
  const auto save = vm::bench::paired_ms([&] { vm::_save_company_dict(name, QStringLiteral("样本电子")); },
                                         [&] {
                                           ojson j = ojson::parse(read_file(path));
                                           j["company"] = name.toStdString();
                                           write_file(tmp, j.dump(2, ' ', false));
                                           std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData());
                                         },
                                         runs);
  return {read.ratio, save.ratio};
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  vm::set_log_sink([](const QString&) {});
  vm::bench::BenchFolder folder(0);
  const int runs = 20001;
  for (const int n : {1000, 100000}) {
    fill_cache(n);
    const std::string size = n == 1000 ? "1k" : "100k";
    const double hit = cache_us(n, runs, true), miss = cache_us(n, runs, false);
    const double bare_hit = bare_select_us(n, runs, true), bare_miss = bare_select_us(n, runs, false);
    std::printf("%s rows: hit %.3f us, miss %.3f us, bare hit %.3f us, bare miss %.3f us\n", size.c_str(), hit, miss,
                bare_hit, bare_miss);
    print_hit_costs(runs);
    vm::bench::figure(("search_cache_hit_" + size).c_str(), hit, "us");
    vm::bench::figure(("search_cache_hit_" + size + "_vs_select").c_str(), hit / bare_hit, "x");
    vm::bench::figure(("search_cache_miss_" + size + "_vs_select").c_str(), miss / bare_miss, "x");
  }
  const LeadFigures small = lead_figures(2 * 1024, 2001), big = lead_figures(200 * 1024, 201);
  vm::bench::figure("lead_read_2k_vs_nlohmann", small.read_ratio, "x");
  vm::bench::figure("lead_save_2k_vs_bare", small.save_ratio, "x");
  vm::bench::figure("lead_read_200k_vs_nlohmann", big.read_ratio, "x");
  vm::bench::figure("lead_save_200k_vs_bare", big.save_ratio, "x");
  vm::_db_pool_close_all();
  return 0;
}
