// The name check that ✏️ 修改名称 and ＋ 新建展会 wait for (whether anything is filed under a
// name no list holds) at 300,000 customers with their show links: on an empty radar, at
// 100,000 intel rows with 500,000 pushes and at 300,000 with 1,500,000, spread over ten
// shows; the check of a free name, and of a name with intel filed under it. Beside them, in
// the same run, the same question asked of the two intel tables by a walk through their
// rows, as the check read them before it kept their names.
//
// Then a radar history as the daily runs leave it, 300,000 rows and 1,500,000 pushes, and
// the run's clean-up that empties a show gone from the targets a week ago: the check of
// that show's name after the refresh of the names that follows the clean-up, beside a
// free name's and beside the check between the two (as the names were before they were
// refreshed); the clean-up's hold of the write lock beside the refresh's, and the
// refresh's whole time (its walk is outside the lock).
#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include "bench_records_db.h"
#include "customers/exhibition_rename.h"
#include "db/intel_show_names.h"
#include "radar/intel_cleanup.h"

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

const QString kCleaned = QStringLiteral("2025胡志明机床展");  // a target until its run a week ago
constexpr int kTargets = 9, kDays = 60, kRowsPerDay = 5000, kCleanedRows = 1000, kPushesPerRow = 50;
const QDate kToday(2026, 11, 20);

QString radar_day(int offset) { return kToday.addDays(offset).toString(Qt::ISODate); }

// The radar's history as its daily runs and clean-ups leave it, before today's run: day by
// day, oldest first, the nine targets' pool rows (tenders, kept 90 days) over 60 days, and
// in the six days since a week ago their customer rows, each pushed to 50 customers on its
// day; every row as wide as the radar stores one. A week ago the day's customer rows and
// pushes of kCleaned came among them, the last of that show's: the runs since had it no
// longer among their targets, and yesterday's took its older rows.
void radar_history(DbConnection& c) {
  for (const char* table : {"daily_intel", "customer_intel", "intel_show_names"})
    c.execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
  c.commit();
  const QString content = QStringLiteral("越南第%1家汽车零部件厂扩产新工厂，采购数控机床与激光切割设备，河内、海防两地工厂扩建，"
                                         "设备招标下月开始，预算约两千万美元");
  const QString detail = QStringLiteral("📰【原文核心事实（销售中文提炼）】\n该厂为日系整车配套的二级供应商，新厂房两万平方米，"
                                        "一期采购五轴加工中心、数控车床与光纤激光切割机共六十台，要求供应商在当地有售后网点，"
                                        "交期不超过四个月，付款为信用证，评标看重同类汽车零部件客户案例与能耗指标。");
  int pushed = 0;
  for (int d = -kDays; d < 0; ++d) {
    std::vector<DbParams> rows;
    std::vector<int> pushed_rows;
    for (int i = 0; i < kRowsPerDay + (d == -7 ? kCleanedRows : 0); ++i) {
      const bool cleaned = i >= kRowsPerDay, customer = d > -7 || cleaned;
      rows.push_back({content.arg(i), detail, QStringLiteral("机床|通用|买家"), QStringLiteral("https://vnexpress.net/n/%1/%2").arg(d).arg(i),
                      radar_day(d), cleaned ? kCleaned : QStringLiteral("目标展%1").arg(i % kTargets),
                      customer ? QStringLiteral("customer_news") : QStringLiteral("tender")});
      if (customer) pushed_rows.push_back(i);
    }
    // One transaction's rows take ids one after the other.
    const qint64 first = c.executemany(QStringLiteral("INSERT INTO daily_intel (content, detail_content, tags, source_url, "
                                                      "intel_date, target_exhibition, intel_kind) VALUES (?,?,?,?,?,?,?)"),
                                       rows)
                             .lastrowid() -
                         qint64(rows.size()) + 1;
    std::vector<DbParams> pushes;
    for (const int i : pushed_rows)
      for (int k = 0; k < kPushesPerRow; ++k, ++pushed)
        pushes.push_back({1 + int((qint64(pushed) * 7919) % 300000), first + i, radar_day(d), rows[i][5]});
    c.executemany(QStringLiteral("INSERT INTO customer_intel (customer_id, intel_id, intel_date, target_exhibition) "
                                 "VALUES (?,?,?,?)"),
                  pushes);
    c.commit();
  }
  c.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")).fetchall();
}

qint64 count_of(DbConnection& c, const QString& sql, const DbParams& params = {}) {
  return (*c.execute(sql, params).fetchone())[0].toLongLong();
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void cleaned_show(DbConnection& c) {
  radar_history(c);
  RadarTargets targets;
  for (int i = 0; i < kTargets; ++i) targets << qMakePair(QStringLiteral("目标展%1").arg(i), QStringLiteral("工业/机床展"));
  const QDateTime now(kToday, QTime(10, 0), Qt::UTC);
  // What the clean-up takes (the show's rows and pushes, nothing else), kept aside so that
  // every round starts from the same history.
  c.execute(QStringLiteral("CREATE TABLE bench_keep_rows AS SELECT * FROM daily_intel WHERE target_exhibition = ?"), {kCleaned});
  c.execute(QStringLiteral("CREATE TABLE bench_keep_pushes AS SELECT * FROM customer_intel WHERE target_exhibition = ?"), {kCleaned});
  c.commit();
  const qint64 rows = count_of(c, QStringLiteral("SELECT COUNT(*) FROM daily_intel")),
               pushes = count_of(c, QStringLiteral("SELECT COUNT(*) FROM customer_intel"));
  const auto restore = [&] {
    c.execute(QStringLiteral("INSERT INTO daily_intel SELECT * FROM bench_keep_rows"));
    c.execute(QStringLiteral("INSERT INTO customer_intel SELECT * FROM bench_keep_pushes"));
    c.commit();
    c.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")).fetchall();
  };
  std::vector<double> clean_held;
  for (int round = 0; round < 3; ++round) {
    if (round > 0) restore();
    clean_held.push_back(vm::bench::lock_held_ms([&] { _clean_old_data(c, targets, now); }));
  }
  const qint64 left = count_of(c, QStringLiteral("SELECT COUNT(*) FROM daily_intel")),
               pushes_left = count_of(c, QStringLiteral("SELECT COUNT(*) FROM customer_intel"));
  std::printf("radar history: %lld rows, %lld pushes; the clean-up left %lld rows, %lld pushes\n", static_cast<long long>(rows),
              static_cast<long long>(pushes), static_cast<long long>(left), static_cast<long long>(pushes_left));
  if (rows - left != kCleanedRows || pushes - pushes_left != kCleanedRows * kPushesPerRow || removed_show_named(kCleaned)) {
    std::fprintf(stderr, "the clean-up took other rows than the show's\n");
    std::abort();
  }
  c.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")).fetchall();

  // The check as the names stand before their refresh.
  const double unrefreshed_ms = vm::bench::median_ms([] { benchmark::DoNotOptimize(removed_show_named(kCleaned)); }, 3);

  // The refresh in rounds from the same names: the show's entries come back before each.
  c.execute(QStringLiteral("CREATE TABLE bench_keep_names AS SELECT * FROM intel_show_names WHERE name = ?"), {kCleaned});
  c.commit();
  std::vector<double> refresh_ms, refresh_held;
  for (int round = 0; round < 5; ++round) {
    c.execute(QStringLiteral("INSERT OR REPLACE INTO intel_show_names SELECT * FROM bench_keep_names"));
    c.commit();
    c.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")).fetchall();
    int changed = 0;
    const auto a = std::chrono::steady_clock::now();
    refresh_held.push_back(vm::bench::lock_held_ms([&] { changed = refresh_intel_show_names(c); }));
    refresh_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
    if (changed != 2) {
      std::fprintf(stderr, "the refresh changed %d entries, not the show's two\n", changed);
      std::abort();
    }
  }

  for (int i = 0; i < 3; ++i) benchmark::DoNotOptimize(removed_show_named(kCleaned));
  if (removed_show_named(kCleaned) || removed_show_named(kFree) || !removed_show_named(QStringLiteral("目标展0"))) {
    std::fprintf(stderr, "the check answers otherwise after the refresh\n");
    std::abort();
  }
  const double cleaned_ms = vm::bench::median_ms([] { benchmark::DoNotOptimize(removed_show_named(kCleaned)); }, 31);
  const double free_ms = vm::bench::median_ms([] { benchmark::DoNotOptimize(removed_show_named(kFree)); }, 31);
  const double clean_ms = median_of(clean_held), held_ms = median_of(refresh_held);
  figure("show_name_check_cleaned_show_300k_rows_1500k_links_ms", cleaned_ms, "ms");
  figure("show_name_check_free_after_clean_up_300k_rows_1500k_links_ms", free_ms, "ms");
  figure("show_name_check_cleaned_show_vs_free", cleaned_ms / free_ms, "x");
  figure("show_name_check_cleaned_show_names_unrefreshed_ms", unrefreshed_ms, "ms");
  figure("show_name_clean_up_emptying_the_show_lock_held_ms", clean_ms, "ms");
  figure("show_name_refresh_lock_held_ms", held_ms, "ms");
  figure("show_name_refresh_ms", median_of(refresh_ms), "ms");
  figure("show_name_clean_up_longest_hold_vs_clean_up_alone", std::max(clean_ms, held_ms) / clean_ms, "x");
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
  cleaned_show(c);
  conn->close();
  return 0;
}
