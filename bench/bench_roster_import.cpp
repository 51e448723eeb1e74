// The exhibitor roster import of 5,000 and 20,000 names, a fifth of them repeats by their
// key, beside its floor in the same run: the deduplicated names inserted in one batch
// with their profiles, in one transaction. Also the longest wait of a pin on another
// thread for the write lock while the imports run: the time the import holds it.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <vector>

#include "bench_common.h"
#include "bench_lock_probe.h"
#include "bench_records_db.h"
#include "core/config_store.h"
#include "core/log.h"
#include "db/db_pool.h"
#include "db/write_lock.h"
#include "roster/roster_import.h"
#include "support/document_fixtures.h"

namespace vm {
namespace {

QString name_of(int i) { return QStringLiteral("青岛第%1号机械制造有限公司").arg(i); }

// `n` names, every fifth a repeat of an earlier one in another spelling of its key.
void write_roster(const QString& path, int n) {
  using Cell = test::FixtureCell;
  std::vector<std::vector<Cell>> rows = {{Cell(QStringLiteral("企业名称"))}};
  for (int i = 0; i < n; ++i) {
    rows.push_back({Cell(i % 5 == 4 ? QStringLiteral(" ") + name_of(i - 1).insert(3, QLatin1Char(' ')) : name_of(i))});
  }
  test::write_workbook(path, {{QStringLiteral("名单"), rows}});
}

void floor_insert(int n) {
  std::vector<DbParams> roster, profiles;
  for (int i = 0; i < n; ++i) {
    if (i % 5 == 4) continue;
    roster.push_back({name_of(i), QStringLiteral("展"), QStringLiteral("2026-05-10 12:00"), QString()});
    profiles.push_back({name_of(i), name_of(i), QStringLiteral("2026-05-10 12:00")});
  }
  WriteGuard guard;
  auto conn = get_connection();
  conn->execute(QStringLiteral("DELETE FROM exhibitor_roster WHERE exhibition_name = ?"), {QStringLiteral("展")});
  conn->executemany(QStringLiteral("INSERT INTO exhibitor_roster (company_name, exhibition_name, created_at, session_year) "
                                   "VALUES (?, ?, ?, ?)"),
                    roster);
  conn->executemany(QStringLiteral("INSERT OR IGNORE INTO exhibitor_profile (company_name, norm_name, relation, source, "
                                   "updated_at) VALUES (?, ?, '未判', '名单导入', ?)"),
                    profiles);
  conn->commit();
  conn->close();
}

}  // namespace
}  // namespace vm

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  vm::set_log_sink([](const QString&) {});
  vm::bench::BenchFolder db(1);
  vm::CONFIG.set("current_exhibition", "展");
  for (const int n : {5000, 20000}) {
    const QString path = dir.path() + QStringLiteral("/roster%1.xlsx").arg(n);
    vm::write_roster(path, n);
    std::vector<double> import_ms, floor_ms;
    double hold = 0;
    for (int run = 0; run < 7; ++run) {
      vm::bench::PinProbe probe(1);
      import_ms.push_back(vm::bench::median_ms([&] { vm::run_roster_import(path); }, 1));
      probe.stop();
      hold = std::max(hold, probe.longest_wait());
      floor_ms.push_back(vm::bench::median_ms([&] { vm::floor_insert(n); }, 1));
    }
    std::sort(import_ms.begin(), import_ms.end());
    std::sort(floor_ms.begin(), floor_ms.end());
    std::printf("roster import of %d names: %.1f ms, floor %.1f ms, write lock held %.1f ms\n", n, import_ms[3], floor_ms[3],
                hold);
    const std::string figure = "roster_import_" + std::to_string(n / 1000) + "k_vs_floor";
    vm::bench::figure(figure.c_str(), import_ms[3] / floor_ms[3], "x");
    if (n == 20000) vm::bench::figure("roster_import_20k_write_lock_hold", hold, "ms");
  }
  return 0;
}
