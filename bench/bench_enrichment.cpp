// The background enrichment at 100,000 customers with 10,000 queued: one tick (the peer
// top-up, the gate, the candidates read and the ranking of 60) beside its floor, the
// tick's two reads alone; and the archive centre's list of 400 rows (the queue read and
// the escaped, grouped HTML) beside its floor, the queue read and one plain join.
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "bench_common.h"
#include "bench_records_db.h"
#include "core/config_store.h"
#include "core/log.h"
#include "db/db_pool.h"
#include "enrichment/enrich_gate.h"
#include "enrichment/enrich_list_html.h"
#include "enrichment/enrich_queue.h"
#include "enrichment/enrich_rank.h"
#include "enrichment/peer_topup.h"

namespace vm {
namespace {

// Ids step by seven, so 10,000 queued rows reach customer 70,000 and stay within the 100,000
// customers main asks for. Every 40th row is 'quality', leaving 9,750 of the 10,000 'pending'.
void fill_queue(int queued, int roster) {
  auto c = get_connection();
  std::vector<DbParams> rows;
  for (int i = 1; i <= queued; ++i)
    rows.push_back({i * 7, 1 + i % 2, i % 3, i % 40 == 0 ? QStringLiteral("quality") : QStringLiteral("pending"),
                    QStringLiteral("2026-12-16 09:00")});
  c->executemany(QStringLiteral("INSERT INTO enrich_queue (customer_id, priority, tries, status, updated_at) "
                                "VALUES (?, ?, ?, ?, ?)"),
                 rows);
  std::vector<DbParams> names, profiles;
  // Each roster company gets a profile of the same name. Only the first five are stamped on the
  // day main fixes its clock to; the others date from weeks earlier.
  for (int i = 0; i < roster; ++i) {
    const QString n = QStringLiteral("青岛第%1号机械制造有限公司").arg(i);
    names.push_back({n});
    profiles.push_back({n, i < 20 ? QStringLiteral("联网查询") : QStringLiteral("联网查询（无结果）"),
                        i < 5 ? QStringLiteral("2026-12-16 08:00") : QStringLiteral("2026-11-01 08:00")});
  }
  c->executemany(QStringLiteral("INSERT INTO exhibitor_roster (company_name, exhibition_name) VALUES (?, '展')"), names);
  c->executemany(QStringLiteral("INSERT INTO exhibitor_profile (company_name, source, updated_at) VALUES (?, ?, ?)"), profiles);
  c->commit();
  // Ids divisible by three include a third of the queued customers, since 7 * i is divisible by
  // three exactly when i is.
  c->execute(QStringLiteral("UPDATE customers SET status = '跟进中', last_interaction = '2026-11-20' WHERE id % 3 = 0"));
  c->commit();
  // Gathers planner statistics after the bulk load, so the measured queries are planned for the
  // filled tables.
  c->execute(QStringLiteral("ANALYZE"));
  c->commit();
}

}  // namespace
}  // namespace vm

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  vm::set_log_sink([](const QString&) {});
  vm::bench::BenchFolder db(100000);
  vm::fill_queue(10000, 2000);
  // Must equal the exhibition_name that fill_queue writes into the roster, or the two would not
  // refer to the same show.
  vm::CONFIG.set("current_exhibition", "展");
  vm::CONFIG.set("deepseek_api_key", "sk-bench");
  vm::EnrichClock clock;
  // A fixed time keeps runs comparable. Its date has to agree with `today` and with the five fresh
  // profile stamps.
  clock.beijing = [] { return QDateTime(QDate(2026, 12, 16), QTime(12, 30), Qt::UTC); };
  const QDate today(2026, 12, 16);

  std::vector<double> tick, tick_floor, render, render_floor;
  // The four measurements take turns within a round, so a slow spell of the machine touches both
  // sides of each ratio.
  for (int round = 0; round < 9; ++round) {
    tick.push_back(vm::bench::median_ms(
        [&] {
          vm::_peer_daily_topup(clock, std::nullopt);
          const vm::EnrichVerdict v = vm::enrich_can_run({}, clock, [] { return true; });
          // A refused gate or an empty choice stops the program, as the timing would otherwise
          // cover less than a full tick.
          if (!v.allowed) std::abort();
          const vm::EnrichCandidates found = vm::read_enrich_candidates(60);
          if (!vm::choose_enrich_candidate(found.rows, today)) std::abort();
        },
        5));
    tick_floor.push_back(vm::bench::median_ms([&] { benchmark::DoNotOptimize(vm::read_enrich_candidates(60)); }, 5));
    QString html;
    render.push_back(vm::bench::median_ms(
        [&] {
          const vm::EnrichQueueRead q = vm::enrich_read_queue(clock);
          html = vm::_enrich_rows_html(q.rows, q.total);
        },
        5));
    render_floor.push_back(vm::bench::median_ms(
        [&] {
          // The queue is read again here, so both sides of the ratio carry that cost and differ in
          // building the HTML.
          const vm::EnrichQueueRead q = vm::enrich_read_queue(clock);
          QStringList parts;
          for (const vm::EnrichQueueRow& r : q.rows)
            parts << QStringLiteral("<a href='vm://c/") + QString::number(r.cid) + QStringLiteral("'>") + r.name +
                         QStringLiteral("</a>");
          html = parts.join(QString());
        },
        5));
    benchmark::DoNotOptimize(html);
  }
  // Takes a copy, so sorting leaves the caller's series alone. With nine rounds it returns v[4];
  // an empty series has no middle.
  const auto mid = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double t = mid(tick), tf = mid(tick_floor), r = mid(render), rf = mid(render_floor);
  std::printf("enrichment tick at 100k customers: %.2f ms, floor %.2f ms; archive list of 400 rows: %.2f ms, floor %.2f ms\n",
              t, tf, r, rf);
  vm::bench::figure("enrich_tick_100k_ms", t, "ms");
  // A ratio of the two medians: 6 ms over a 4 ms floor gives 1.5.
  vm::bench::figure("enrich_tick_100k_vs_floor", t / tf, "x");
  vm::bench::figure("enrich_archive_render_400_ms", r, "ms");
  vm::bench::figure("enrich_archive_render_400_vs_floor", r / rf, "x");
  return 0;
}
