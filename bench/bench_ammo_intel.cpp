// The material window's intel side.
// - A manual distribution over 5,000 candidates of one show with 100,000 stored pushes:
//   all but the last 30 had the day's push already, so every candidate is tested. The
//   write lock's hold beside its floor in the same run: the same reads and 30 inserts of
//   the chosen customers run bare in one transaction.
// - The favourites tab with 2,000 starred items, per row, beside building the row widget
//   alone (three labels in a layout, with their style sheets).
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTreeWidget>

#include "ammo/ammo_snapshot.h"
#include "ammo/ammo_window.h"
#include "ammo/manual_distribution.h"
#include "bench_records_db.h"
#include "core/themes.h"

namespace {

using namespace vm;

// Times two paths of the material window against hand-written floors measured in the same run. The
// first seeds a customer database, plans one manual distribution, writes it under the write lock,
// then repeats the same reads and inserts bare; both writes come from the same plan, and the new
// pushes are deleted between rounds so that the next one starts from the same rows. The second
// reloads a tab of starred items and compares it with building plain row widgets. Both keep their
// medians in variables outside the benchmark loop and report them as figures once it ends.
const QString SHOW = QStringLiteral("测试机床展");
const QString IND = QStringLiteral("五金");
const QString DAY = QStringLiteral("2026-11-20");
constexpr int kCandidates = 5000;
constexpr int kPushes = 100000;

// Fills the tables, commits, and returns the id of the item to distribute. The pushes refer to
// customers by number, so the customers table must start empty and number its rows from 1.
qint64 seed_distribution(DbConnection& c) {
  std::vector<DbParams> cust;
  for (int i = 0; i < kCandidates; ++i)
    cust.push_back({QStringLiteral("客户%1").arg(i), QStringLiteral("意向"), IND, QStringLiteral("机床，刀具"),
                    QStringLiteral("数控、车床"), QStringLiteral("越南"), QStringLiteral("交期")});
  c.executemany(QStringLiteral("INSERT INTO customers (name, status, industry, product_line, product_subline, "
                               "target_country, focus) VALUES (?,?,?,?,?,?,?)"),
                cust);
  // Customers carry the show's name with the year in front, while the item and the pushes carry it
  // without, so the two strings are not equal.
  c.execute(QStringLiteral("INSERT INTO customer_exhibitions (customer_id, exhibition_name) SELECT id, ? FROM customers"),
            {QStringLiteral("2026") + SHOW});
  c.execute(QStringLiteral("INSERT INTO daily_intel (content, tags, intel_date, target_exhibition, industry, signal_type) "
                           "VALUES ('越南机床采购需求上升', '机床|买家', ?, ?, ?, 'demand')"),
            {DAY, SHOW, IND});
  // The item was inserted on this same connection, so it can be read back before the commit; MAX
  // gives one row even for an empty table.
  const qint64 item = c.execute(QStringLiteral("SELECT MAX(id) FROM daily_intel")).fetchone().value()[0].toLongLong();
  // Twenty pushes a customer on earlier days; the first 4,970 also had today's.
  std::vector<DbParams> pushes;
  for (int i = 0; i < kPushes; ++i) {
    // Walks through all customers once per 5,000 pushes, so each gets 20. Customer 1 gets i = 0,
    // dated today, then i = 5000, dated 2026-10-02, and so on up to 2026-10-20.
    const int cid = i % kCandidates + 1;
    // True for i = 0 to 4969, customers 1 to 4970. The last 30 customers get 2026-10-01 in that
    // first pass instead, which leaves them without a push for the day.
    const bool today = i < kCandidates - 30;
    // Intel ids start at 100000, well away from the item's own id, because the undo deletes by
    // that id and must leave these rows alone. The day is padded to two digits to keep the dates
    // in one format.
    pushes.push_back({cid, 100000 + i, today ? DAY : QStringLiteral("2026-10-%1").arg(i / kCandidates + 1, 2, 10, QLatin1Char('0')),
                      SHOW, IND, i % 3 ? QStringLiteral("read") : QStringLiteral("unread")});
  }
  c.executemany(QStringLiteral("INSERT INTO customer_intel (customer_id, intel_id, intel_date, target_exhibition, "
                               "industry, status) VALUES (?,?,?,?,?,?)"),
                pushes);
  c.commit();
  return item;
}

void BM_ManualDistribution(benchmark::State& state) {
  bench::BenchFolder folder(0);
  auto pc = get_connection();
  DbConnection& c = pc->raw();
  const qint64 item = seed_distribution(c);
  // Removes what a distribution wrote and commits. Without it the chosen customers would already
  // have the day's push in the next round, and there would be nothing left to write.
  const auto undo = [&] {
    WriteGuard guard;
    c.execute(QStringLiteral("DELETE FROM customer_intel WHERE intel_id = ?"), {item});
    c.commit();
  };
  double hold = 0, floor = 0, total = 0, plan_ms = 0;
  int written = 0;
  for (auto _ : state) {
    std::optional<ManualPlan> plan;
    plan_ms = bench::median_ms([&] { plan = _plan_manual_distribute(c, item); }, 5);
    std::vector<double> holds, floors;
    for (int r = 0; r < 9; ++r) {
      // A fresh plan for the round, made before the clock starts and outside the lock. The floor
      // below reuses it, so both sides write for the same customers.
      std::optional<ManualPlan> p = _plan_manual_distribute(c, item);
      // The clock starts before the guard is taken and stops after its scope closes, so the figure
      // includes taking the lock, the commit and the release.
      auto a = std::chrono::steady_clock::now();
      {
        WriteGuard guard;
        written = _write_manual_distribute(c, *p);
        c.commit();
      }
      holds.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
      undo();
      // The floor: the reads of the chosen customers and their inserts, bare.
      a = std::chrono::steady_clock::now();
      {
        WriteGuard guard;
        c.execute(QStringLiteral("SELECT 1 FROM daily_intel WHERE id = ?"), {item}).fetchone();
        // Each chosen entry pairs an index into the plan's candidates with the computed fit. The
        // results of the three reads are dropped, since the floor needs their cost and not their
        // answers.
        for (const auto& [idx, fit] : p->chosen) {
          const qint64 cid = p->candidates[idx].id;
          c.execute(QStringLiteral("SELECT COUNT(*) FROM customer_intel WHERE customer_id = ? AND intel_date = ? "
                                   "AND target_exhibition = ? AND industry = ?"),
                    {cid, DAY, SHOW, IND})
              .fetchone();
          c.execute(QStringLiteral("SELECT 1 FROM customer_intel WHERE customer_id = ? AND intel_id = ? AND industry = ? LIMIT 1"),
                    {cid, item, IND})
              .fetchone();
          c.execute(QStringLiteral("SELECT COUNT(*) FROM customer_intel WHERE customer_id = ? AND status IN ('unread', 'pending')"),
                    {cid})
              .fetchone();
          c.execute(QStringLiteral("INSERT INTO customer_intel (customer_id, intel_id, intel_date, status, target_exhibition, "
                                   "industry, fit_score, fit_reason, stage_at_push) VALUES (?,?,?,?,?,?,?,?,?)"),
                    {cid, item, DAY, QStringLiteral("pending"), SHOW, IND, fit.score, fit.reason, fit.stage});
        }
        c.commit();
      }
      floors.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
      undo();
    }
    std::sort(holds.begin(), holds.end());
    std::sort(floors.begin(), floors.end());
    // The middle of nine sorted rounds, index 4, so one slow commit does not move the figure.
    hold = holds[holds.size() / 2];
    floor = floors[floors.size() / 2];
    // The whole call, planning included. The undo runs inside the timed part here, which is why
    // the figure's name says so.
    total = bench::median_ms(
        [&] {
          written = _do_manual_distribute(item).match_count;
          undo();
        },
        5);
    state.counters["pushes"] = written;
  }
  bench::figure("ammo_manual_dist_plan_5k_ms", plan_ms, "ms");
  bench::figure("ammo_manual_dist_lock_hold_ms", hold, "ms");
  bench::figure("ammo_manual_dist_lock_floor_ms", floor, "ms");
  bench::figure("ammo_manual_dist_hold_vs_floor", hold / floor, "x");
  bench::figure("ammo_manual_dist_run_with_undo_ms", total, "ms");
  bench::figure("ammo_manual_dist_pushes", written, "rows");
  pc->close();
}
// One iteration is enough because the body repeats its own rounds and takes medians; a further one
// would overwrite the figures of the one before.
BENCHMARK(BM_ManualDistribution)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FavouritesTab(benchmark::State& state) {
  bench::BenchFolder folder(0);
  {
    // The rows are committed and this connection closed before the window is built.
    auto pc = get_connection();
    std::vector<DbParams> rows;
    // Days run from 01 to 28 and start again, so every date is a valid one in November.
    for (int i = 0; i < 2000; ++i)
      rows.push_back({QStringLiteral("【买家】近日，越南胡志明市第%1批机床采购商集中询价，交期要求三十天以内").arg(i),
                      QStringLiteral("机床|数控|买家"), QStringLiteral("2026-11-%1").arg(i % 28 + 1, 2, 10, QLatin1Char('0'))});
    pc->executemany(QStringLiteral("INSERT INTO daily_intel (content, tags, intel_date, is_starred) VALUES (?,?,?,1)"), rows);
    pc->commit();
    pc->close();
  }
  install_ammo_library(std::make_shared<const ojson>(ojson::object()));
  AmmoWindow win;
  // The tab is chosen once, untimed; the rounds below time just the reload.
  win._switch_ammo_tab(QStringLiteral("fav"));
  double tab = 0, floor = 0;
  for (auto _ : state) {
    tab = bench::median_ms([&] { win._load_tab_data(); }, 7);
    const Theme& t = T();
    floor = bench::median_ms(
        [&] {
          std::vector<QWidget*> made;
          made.reserve(2000);
          for (int i = 0; i < 2000; ++i) {
            auto* row = new QWidget();
            auto* lay = new QHBoxLayout(row);
            lay->setContentsMargins(10, 6, 10, 6);
            lay->setSpacing(4);
            // Plain text format spares the label from checking whether its text is rich text. The
            // style sheet is set per label, as its cost is part of the floor.
            const auto label = [](const QString& text, const QString& style) {
              auto* l = new QLabel(text);
              l->setTextFormat(Qt::PlainText);
              l->setStyleSheet(style);
              return l;
            };
            QLabel* d = label(QStringLiteral("11-%1").arg(i % 28 + 1), QStringLiteral("color: ") + t[QStringLiteral("text_light")] +
                                                                           QStringLiteral("; font-size: 11px; background: transparent;"));
            d->setFixedWidth(36);
            lay->addWidget(d);
            lay->addWidget(label(QStringLiteral("【买家】"), QStringLiteral("color: ") + t[QStringLiteral("success_border")] +
                                                                QStringLiteral("; font-weight: bold; font-size: 13px; background: transparent;")));
            // The stretch of 1 gives this label the width the other two leave over.
            lay->addWidget(label(QStringLiteral("越南胡志明市第%1批机床采购商集中询价...").arg(i),
                                 QStringLiteral("color: ") + t[QStringLiteral("text_main")] +
                                     QStringLiteral("; font-size: 13px; background: transparent;")),
                           1);
            made.push_back(row);
          }
          // Deleting a row also deletes its layout and labels, which it owns. This happens inside
          // the timed part, so the floor covers building and destroying 2,000 rows.
          qDeleteAll(made);
        },
        7);
  }
  bench::figure("ammo_fav_tab_2000_ms", tab, "ms");
  // Milliseconds for 2,000 rows turned into microseconds for one: 100 ms would give 50 us.
  bench::figure("ammo_fav_tab_per_row_us", tab * 1000.0 / 2000, "us");
  bench::figure("ammo_fav_row_widget_floor_us", floor * 1000.0 / 2000, "us");
  bench::figure("ammo_fav_row_vs_widget", tab / floor, "x");
}
BENCHMARK(BM_FavouritesTab)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Must be set before the application object is made, since Qt picks its platform there. It
  // replaces any value already set.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
