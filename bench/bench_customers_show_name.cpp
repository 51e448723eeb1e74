// The name check that ✏️ 修改名称 and ＋ 新建展会 wait for (whether anything is filed under a
// name no list holds) at 300,000 customers with their show links: on an empty radar, at
// 100,000 intel rows with 500,000 pushes and at 300,000 with 1,500,000, spread over ten
// shows; the check of a free name, and of a name with intel filed under it. Beside them, in
// the same run, the same question asked of the two intel tables by a walk through their
// rows, as the check read them before it kept their names.
#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include "bench_records_db.h"
#include "customers/exhibition_rename.h"

namespace {

using namespace vm;
using vm::bench::figure;

const QString kFree = QStringLiteral("2027沪上机床博览会");
const QString kFiled = QStringLiteral("目标展3");  // a removed show: only its intel is left
constexpr int kShows = 10;

QString show(int i) { return QStringLiteral("目标展%1").arg(i % kShows); }

// Adds intel rows up to `rows` and pushes up to `links`, each push of a stored row, its
// show and its day.
void grow_radar(DbConnection& c, int rows, int links) {
  const auto count = [&c](const char* table) {
    return (*c.execute(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))).fetchone())[0].toInt();
  };
  const auto day = [](int i) { return QDate(2026, 1, 1).addDays(i % 300).toString(Qt::ISODate); };
  for (int from = count("daily_intel"); from < rows; from += 50000) {
    std::vector<DbParams> batch;
    for (int i = from; i < std::min(rows, from + 50000); ++i)
      batch.push_back({QStringLiteral("情报内容%1").arg(i), day(i), show(i), QStringLiteral("customer_news")});
    c.executemany(QStringLiteral("INSERT INTO daily_intel (content, intel_date, target_exhibition, intel_kind) VALUES (?,?,?,?)"),
                  batch);
    c.commit();
  }
  for (int from = count("customer_intel"); from < links; from += 100000) {
    std::vector<DbParams> batch;
    for (int i = from; i < std::min(links, from + 100000); ++i) {
      const int row = i % rows;
      batch.push_back({1 + int((qint64(i) * 7919) % 300000), row + 1, day(row), show(row)});
    }
    c.executemany(QStringLiteral("INSERT INTO customer_intel (customer_id, intel_id, intel_date, target_exhibition) "
                                 "VALUES (?,?,?,?)"),
                  batch);
    c.commit();
  }
  c.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")).fetchall();
}

// The intel tables walked for the name, as the check did before.
bool walked(DbConnection& c, const QString& name) {
  for (const char* table : {"daily_intel", "customer_intel"})
    if (c.execute(QStringLiteral("SELECT 1 FROM %1 WHERE target_exhibition = ? LIMIT 1").arg(QLatin1String(table)), {name})
            .fetchone())
      return true;
  return false;
}

struct Check {
  double free_ms, filed_ms, walked_ms;
};

Check measure(DbConnection& c) {
  for (int i = 0; i < 3; ++i) benchmark::DoNotOptimize(removed_show_named(kFree));  // warms the library and the cache
  if (removed_show_named(kFree)) std::abort();
  Check out;
  out.free_ms = vm::bench::median_ms([] { benchmark::DoNotOptimize(removed_show_named(kFree)); }, 31);
  out.filed_ms = vm::bench::median_ms([] { benchmark::DoNotOptimize(removed_show_named(kFiled)); }, 31);
  out.walked_ms = vm::bench::median_ms([&c] { benchmark::DoNotOptimize(walked(c, kFree)); }, 5);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  vm::bench::BenchFolder folder(300000);
  auto conn = get_connection();
  DbConnection& c = conn->raw();
  c.execute(QStringLiteral("DELETE FROM customer_exhibitions"));
  c.execute(QStringLiteral("INSERT INTO customer_exhibitions (customer_id, exhibition_name) SELECT id, exhibition_ids FROM customers"));
  c.commit();

  const Check empty = measure(c);
  if (removed_show_named(kFiled)) std::abort();
  figure("show_name_check_free_empty_radar_ms", empty.free_ms, "ms");
  const struct {
    int rows, links;
    const char* key;
  } sizes[] = {{100000, 500000, "100k_rows_500k_links"}, {300000, 1500000, "300k_rows_1500k_links"}};
  for (const auto& s : sizes) {
    grow_radar(c, s.rows, s.links);
    const Check at = measure(c);
    if (!removed_show_named(kFiled)) std::abort();
    const std::string k = s.key;
    figure(("show_name_check_free_" + k + "_ms").c_str(), at.free_ms, "ms");
    figure(("show_name_check_free_" + k + "_vs_empty_radar").c_str(), at.free_ms / empty.free_ms, "x");
    figure(("show_name_check_filed_" + k + "_ms").c_str(), at.filed_ms, "ms");
    figure(("show_name_check_by_walking_the_intel_" + k + "_ms").c_str(), at.walked_ms, "ms");
  }
  conn->close();
  return 0;
}
