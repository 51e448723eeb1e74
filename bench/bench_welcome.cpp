// The morning report (its data and its page) and the greeting page's chip row for 5,000
// customers, 20,000 daily_intel rows, 50,000 radar_feedback rows and 10,000 or 100,000
// customer_intel rows, against the floor of one COUNT(*) over customer_intel in the same run.
#include <QCoreApplication>
#include <QDateTime>
#include <cstdio>

#include "bench_common.h"
#include "bench_records_db.h"
#include "core/clock.h"
#include "exhibitions/cluster_id.h"
#include "exhibitions/exh_clock.h"
#include "radar/dashboard_data.h"
#include "radar/dispatch_prefetch.h"
#include "radar/radar_weights.h"
#include "exhibitions/ex_index.h"
#include "welcome/intel_chips.h"
#include "welcome/morning_report.h"

namespace {

using namespace vm;

constexpr int kCustomers = 5000;
constexpr int kDailyIntel = 20000;
constexpr int kFeedback = 50000;
const QString kShow = QStringLiteral("越南机床展");
const QString kInd = QStringLiteral("机床");

// The date `back` days before today; 9 days back from 2026-03-10 gives 2026-03-01. In this form
// text order is also date order, which the date comparisons in SQL rely on.
QString day(const QDate& today, int back) { return today.addDays(-back).toString(QStringLiteral("yyyy-MM-dd")); }

// Only `links` differs between the two runs. The other tables keep their sizes, so a change in the
// times comes from the growth of customer_intel.
void fill(DbConnection& c, int links, const QDate& today) {
  std::vector<DbParams> rows;
  // Ids divisible by three go to the Thai show, the rest to kShow. The grade below uses the same
  // remainder, so those ids also get grade A, while kShow has the B and C customers.
  for (int i = 1; i <= kCustomers; ++i)
    rows.push_back({i, i % 3 ? kShow : QStringLiteral("泰国塑料展")});
  c.executemany(QStringLiteral("INSERT INTO customer_exhibitions (customer_id, exhibition_name) VALUES (?,?)"), rows);
  c.execute(QStringLiteral("UPDATE customers SET customer_grade = CASE id % 3 WHEN 0 THEN 'A' WHEN 1 THEN 'B' ELSE 'C' END, "
                           "status = CASE id % 7 WHEN 0 THEN '合作客户' WHEN 1 THEN '休眠' ELSE '跟进中' END"));
  rows.clear();
  const QString cluster = radar_cluster_id(kShow);
  // Odd rows belong to kShow and carry its cluster id; even rows belong to the Thai show. Row 4 is
  // therefore a 买家 item of the Thai show and row 5 a 市场 item of kShow. As multiples of four are
  // even, no kShow row is tagged 买家.
  for (int i = 0; i < kDailyIntel; ++i)
    rows.push_back({QStringLiteral("【买家】越南钣金厂扩产，采购激光切割机 %1").arg(i),
                    i % 4 ? QStringLiteral("市场") : QStringLiteral("买家"), day(today, i % 30),
                    i % 2 ? kShow : QStringLiteral("泰国塑料展"), kInd, i % 2 ? cluster : QString(), QString()});
  c.executemany(QStringLiteral("INSERT INTO daily_intel (content, tags, intel_date, target_exhibition, industry, cluster_id, "
                               "tenant_id) VALUES (?,?,?,?,?,?,?)"),
                rows);
  rows.clear();
  // Links i = 3 joins customer 4 to item 22. Since 7 shares no factor with 20,000, the item ids
  // pass through the whole table before they repeat. 100,000 links make 20 per customer and 5 per
  // item; 10,000 make 2 per customer and reach half of the items.
  for (int i = 0; i < links; ++i)
    rows.push_back({1 + i % kCustomers, 1 + (i * 7) % kDailyIntel, day(today, i % 30),
                    i % 3 ? QStringLiteral("read") : QStringLiteral("unread"), kShow, kInd});
  c.executemany(QStringLiteral("INSERT INTO customer_intel (customer_id, intel_id, intel_date, status, target_exhibition, "
                               "industry) VALUES (?,?,?,?,?,?)"),
                rows);
  rows.clear();
  // Ten rows per customer, spread over the last 30 days. The fixed time of day completes the
  // timestamp that the created_at filters compare as text.
  for (int i = 0; i < kFeedback; ++i)
    rows.push_back({1 + i % kCustomers, 1 + i, i % 2 ? QStringLiteral("sent") : QStringLiteral("ignored"),
                    day(today, i % 30) + QStringLiteral(" 10:00:00")});
  c.executemany(QStringLiteral("INSERT INTO radar_feedback (customer_id, intel_id, action, created_at) VALUES (?,?,?,?)"),
                rows);
  c.commit();
}

// One run's results. Both pairs are measured against the same customer_intel count, so their
// ratios can be compared with each other.
struct Run {
  bench::Paired report, chips;
};

// Builds a folder of its own for each call, fills it, measures and then undoes the clock setting.
// The folder is declared first and so outlives the connection used inside it.
Run measure(int links) {
  bench::BenchFolder folder(kCustomers);
  CONFIG.set("view_mode", "industry");
  // These must be the names that fill() writes; with others the report and the chips would look
  // for rows that do not exist.
  CONFIG.set("current_exhibition", kShow.toStdString());
  CONFIG.set("current_industry", kInd.toStdString());
  const QDate today = exh_beijing_today();
  // The clock is put at 10:00 on the very day the rows are dated from, so a run started shortly
  // before midnight does not slide into the next day and shift the date windows.
  _set_beijing_time_for_tests(QDateTime(today, QTime(10, 0)));
  auto conn = get_connection();
  fill(conn->raw(), links, today);
  const auto floor = [&] {
    benchmark::DoNotOptimize(conn->execute(QStringLiteral("SELECT COUNT(*) FROM customer_intel")).fetchone());
  };
  // Printed for the large run only. These steps come before the paired measurements on the same
  // database, so whatever they change has to be put back first.
  if (links == 100000) {
    // Where the report's time goes, step by step.
    DbConnection& c = conn->raw();
    const QString ind = intel_industry_key(kShow, kInd);
    const auto step = [](const char* name, double ms) { std::printf("  step %-22s %8.2f ms\n", name, ms); };
    step("todo_list", bench::median_ms([&] { radar_todo_rows(c, kShow, ind, 3); }, 7));
    step("weights", bench::median_ms([&] { _p2_current_weights(c); }, 7));
    step("silent_map", bench::median_ms([&] { _latest_messages(c); }, 7));
    step("intel_pool", bench::median_ms([&] { pool_items(c, kShow, ind, 5); }, 7));
    step("weekly_figures", bench::median_ms([&] { radar_feedback_dashboard(c); }, 7));
    step("chip_row", bench::median_ms([&] { build_welcome_chip_row(); }, 7));
    // The chip row when no older item carries a dimension tag: every rank is read in turn.
    c.execute(QStringLiteral("UPDATE daily_intel SET tags = ''"));
    c.commit();
    step("chip_row_untagged", bench::median_ms([&] { build_welcome_chip_row(); }, 7));
    // Restores the tags that fill() wrote, for the chip figures below. Ids start at 1, so id - 1
    // is the row number there: id 5 is row 4 and gets 买家 again.
    c.execute(QStringLiteral("UPDATE daily_intel SET tags = CASE (id - 1) % 4 WHEN 0 THEN '买家' ELSE '市场' END"));
    c.commit();
    // Only the plans of these statements are asked for, and SQLite does not run a statement under
    // EXPLAIN QUERY PLAN. Placeholders such as 'a' and 'd' therefore need not match any row.
    for (const char* sql : {"SELECT COALESCE(segment_key,''), COALESCE(sales_name,''), action, COUNT(*) FROM "
                            "radar_feedback WHERE created_at >= '2026-01-01' AND sales_name = '' GROUP BY "
                            "segment_key, sales_name, action",
                            "SELECT COUNT(DISTINCT customer_id) FROM customer_intel WHERE intel_date >= '2026-01-01'",
                            "SELECT COUNT(*) FROM radar_feedback WHERE created_at >= '2026-01-01' AND action IN "
                            "('sent','done')",
                            "SELECT intel_date, content, source_url, tags, id FROM daily_intel WHERE "
                            "(COALESCE(cluster_id,'') = 'a' OR target_exhibition = 'b') AND industry = 'c' AND "
                            "(COALESCE(tenant_id,'') = '' OR COALESCE(tenant_id,'') = '') AND intel_date < 'd' ORDER BY CASE WHEN "
                            "tags LIKE '%买家%' THEN 1 WHEN tags LIKE '%政策%' THEN 2 WHEN tags LIKE '%同行%' THEN 3 "
                            "WHEN tags LIKE '%市场%' THEN 4 ELSE 5 END ASC, id DESC LIMIT 8"}) {
      std::printf("PLAN %s\n", sql);
      // The last column of each plan row is its readable description, for example whether a table
      // is scanned or searched through an index.
      for (const DbRow& r : c.execute(QStringLiteral("EXPLAIN QUERY PLAN ") + QString::fromUtf8(sql)).fetchall())
        std::printf("    %s\n", r[r.size() - 1].toString().toStdString().c_str());
    }
  }
  Run r;
  r.report = bench::paired_ms(
      [&] {
        // Fetching and page building are timed as one: the radar and silent rows become customer
        // cards, and these go into the body together with the dashboard.
        const DashboardData d = _fetch_data();
        benchmark::DoNotOptimize(
            morning_report_body(QString(), _build_customer_cards(d.radar_rows, d.silent_rows), d.radar_dashboard));
      },
      floor, 41);
  r.chips = bench::paired_ms([&] { benchmark::DoNotOptimize(build_welcome_chip_row()); }, floor, 41);
  conn->close();
  // The clock setting outlasts this function, so without the reset the next measure() would take
  // its date from the altered clock.
  _reset_time_offset();
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  const Run small = measure(10000);
  const Run large = measure(100000);
  bench::figure("morning_report_10k_links", small.report.figure_ms, "ms");
  bench::figure("morning_report_100k_links", large.report.figure_ms, "ms");
  bench::figure("customer_intel_count_floor_100k_links", large.report.floor_ms, "ms");
  bench::figure("morning_report_vs_floor", large.report.ratio, "x");
  // Ten times the links: a value near 1 means the report hardly depends on the size of
  // customer_intel, a value near 10 that its time grows in step with it.
  bench::figure("morning_report_100k_vs_10k", large.report.figure_ms / small.report.figure_ms, "x");
  bench::figure("welcome_chip_row_10k_links", small.chips.figure_ms, "ms");
  bench::figure("welcome_chip_row_100k_links", large.chips.figure_ms, "ms");
  bench::figure("welcome_chip_row_vs_floor", large.chips.ratio, "x");
  benchmark::Shutdown();
  return 0;
}
