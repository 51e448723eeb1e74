// The follow-up banner's choice for one customer with 200 links (none unread, so the
// pool and the silence nudge are worked out too) among 10,000 and 100,000 customer_intel
// rows, 20,000 daily_intel rows, 12 pool candidates and 50,000 messages, against the
// floor of the linked-intel query alone in the same run; and whether that query uses the
// customer-and-date index.
#include <QCoreApplication>
#include <QDateTime>

#include "ammo/ammo_snapshot.h"
#include "bench_common.h"
#include "bench_records_db.h"
#include "core/edition.h"
#include "db/write_transaction.h"
#include "exhibitions/exh_clock.h"
#include "banner/next_step_choice.h"

namespace {

using namespace vm;

// The id stays below 100 because the bulk links and messages go to customers 100 to 999, so
// customer 7 owns exactly what fill gives it.
constexpr qint64 kCustomer = 7;
constexpr int kDailyIntel = 20000;
constexpr int kMessages = 50000;
constexpr int kTargetLinks = 200;

QString day(const QDate& today, int back) { return today.addDays(-back).toString(QStringLiteral("yyyy-MM-dd")); }

// Expects empty tables whose ids start at 1, since links and pool entries name their items by
// number.
void fill(DbConnection& c, int links, const QDate& today) {
  std::vector<DbParams> rows;
  for (int i = 0; i < kDailyIntel; ++i)
    rows.push_back({QStringLiteral("越南钣金厂扩产，采购激光切割机 %1").arg(i), QStringLiteral("激光|扩产|买家"),
                    QStringLiteral("📰【原文核心事实（销售中文提炼）】\n扩产三条线"), day(today, i % 30),
                    i % 2 ? QStringLiteral("market") : QStringLiteral("peer_layout"), QStringLiteral("越南"),
                    QStringLiteral("buyer"), QStringLiteral("激光")});
  c.executemany(QStringLiteral("INSERT INTO daily_intel (content, tags, detail_content, intel_date, intel_kind, country, "
                               "signal_type, product_line) VALUES (?,?,?,?,?,?,?,?)"),
                rows);
  rows.clear();
  for (int i = 0; i < links; ++i) {
    // The first 200 rows are customer 7's and all read; the rest are unread and belong to others,
    // so only the table around the customer grows with links. The step of 7 shares no factor with
    // 20,000, so the customer's links name 200 different items: 1, 8, 15 and so on up to 1394.
    const bool own = i < kTargetLinks;
    rows.push_back({own ? kCustomer : 100 + (i % 900), 1 + (i * 7) % kDailyIntel, day(today, i % 10),
                    own ? QStringLiteral("read") : QStringLiteral("unread"), 60 + i % 40});
  }
  c.executemany(QStringLiteral("INSERT INTO customer_intel (customer_id, intel_id, intel_date, status, fit_score) "
                               "VALUES (?,?,?,?,?)"),
                rows);
  rows.clear();
  // The item ids are 1, 14, 27 up to 144. Two of them, 1 and 92, are also among customer 7's
  // links; the other ten are new to this customer.
  for (int i = 0; i < 12; ++i) rows.push_back({1 + i * 13, day(today, i % 12), QString()});
  c.executemany(QStringLiteral("INSERT INTO intel_pool (intel_id, last_seen, tenant_id) VALUES (?,?,?)"), rows);
  rows.clear();
  // Every 50th message is customer 7's, 1,000 in all. Their numbers are even, so each of them has
  // the role user.
  for (int i = 0; i < kMessages; ++i)
    rows.push_back({i % 50 == 0 ? kCustomer : 100 + (i % 900), i % 2 ? QStringLiteral("assistant") : QStringLiteral("user"),
                    QStringLiteral("消息内容 %1").arg(i), QStringLiteral("2026-05-01 10:00")});
  c.executemany(QStringLiteral("INSERT INTO messages (customer_id, role, content, created_at) VALUES (?,?,?,?)"), rows);
  c.commit();
}

struct Run {
  double choice_ms = 0, floor_ms = 0;
  bool index = false;
};

// Fills a database of its own for one table size, so the two sizes share no rows.
Run measure(int links) {
  bench::BenchFolder folder(1000);
  const QDate today = exh_beijing_today();
  auto conn = get_connection();
  fill(conn->raw(), links, today);
  install_ammo_library(nullptr);
  // Noon UTC is 20:00 in Beijing, so this moment falls on the same calendar day as the Beijing
  // date the rows were dated from.
  const QDateTime now(today, QTime(12, 0), Qt::UTC);
  const QString start = banner_window_start(now);
  const PoolContext ctx{QStringLiteral("2026越南国际机床展"), QString(), current_tenant_id(), {}};
  DbCursor c = conn->cursor();
  Run r;
  // The plan is read for the SQL text written here, not for the call timed below, so the two have
  // to be kept alike by hand for the index figure to mean anything.
  c.execute(QStringLiteral("EXPLAIN QUERY PLAN SELECT d.id FROM customer_intel ci JOIN daily_intel d ON d.id = ci.intel_id "
                           "WHERE ci.customer_id = ? AND ci.intel_date >= ? AND ci.status = 'unread' "
                           "ORDER BY COALESCE(ci.fit_score, 0) DESC, ci.intel_date DESC, d.id DESC LIMIT 1"),
            {kCustomer, start});
  // SQLite puts the readable step in the last column of a plan row; one step naming the index is
  // enough.
  for (const DbRow& row : c.fetchall())
    if (row[row.size() - 1].toString().contains(QStringLiteral("idx_customer_intel_cid_date"))) r.index = true;
  const int runs = 200;
  // Side by side, alternating, so that both see the same cache.
  std::vector<double> choice, floor;
  for (int i = 0; i < runs; ++i) {
    // One round per call gives a single raw timing; the median is taken over all 200 samples at
    // the end.
    floor.push_back(bench::median_ms([&] { benchmark::DoNotOptimize(best_linked_intel(c, kCustomer, start)); }, 1));
    choice.push_back(bench::median_ms(
        [&] {
          // As the banner's refresh reads: one read transaction.
          const ReadSnapshot reads(conn->raw());
          // The result is dereferenced for the silence nudge without a check, so customer 7 must
          // exist in the folder's database.
          const auto cust = read_banner_customer(c, kCustomer);
          if (best_linked_intel(c, kCustomer, start)) return;
          if (_best_pool_intel_for_customer(c, kCustomer, {}, ctx, now)) return;
          benchmark::DoNotOptimize(silence_nudge(c, kCustomer, *cust, load_ammo_library(), ctx.current_exhibition, now));
        },
        1));
  }
  // After sorting, element 100 of the 200 samples is the upper of the two middle ones.
  std::sort(choice.begin(), choice.end());
  std::sort(floor.begin(), floor.end());
  r.choice_ms = choice[runs / 2];
  r.floor_ms = floor[runs / 2];
  c.close();
  conn->close();
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  const Run small = measure(10000);
  const Run large = measure(100000);
  bench::figure("banner_choice_10k_links", small.choice_ms, "ms");
  bench::figure("banner_choice_100k_links", large.choice_ms, "ms");
  bench::figure("banner_linked_query_floor_100k_links", large.floor_ms, "ms");
  // Both sides come from the same alternating loop of the large run. The next ratio compares two
  // separate runs, in which customer 7 has the same 200 links.
  bench::figure("banner_choice_vs_floor", large.choice_ms / large.floor_ms, "x");
  bench::figure("banner_choice_100k_vs_10k", large.choice_ms / small.choice_ms, "x");
  // Reports 1 only if the index appears in the plan at both sizes.
  bench::figure("banner_linked_query_uses_cid_date_index", large.index && small.index ? 1 : 0, "bool");
  benchmark::Shutdown();
  return 0;
}
