// The welcome dashboard's radar reads and the one-time redistribution at the sizes of a
// busy installation: the to-do list (5,000 open links of 2,000 customers, 7,000 live
// customers, 50,000 messages, 12 pool items) with its pool step against the bare fit
// scorings, the intel pool (20,000 items, 5,000 pool entries), and the redistribution of
// 300 window items to 5,000 customers against its 1.5 million bare scorings.
#include <QCoreApplication>
#include <QRandomGenerator>
#include <cstdio>

#include "bench_common.h"
#include "bench_records_db.h"
#include "core/config_store.h"
#include "exhibitions/cluster_id.h"
#include "exhibitions/exh_clock.h"
#include "exhibitions/market_names.h"
#include "intel/intel_fit.h"
#include "intel/intel_tags.h"
#include "radar/dispatch_prefetch.h"
#include "radar/intel_pool_view.h"
#include "radar/intel_startup.h"
#include "radar/radar_todo.h"
#include "radar/radar_weights.h"

namespace {

using namespace vm;

// Rows are dated from this fixed day, and main hands the same day to the exhibition clock, so the
// data does not age with the calendar.
const QDate kToday(2026, 5, 20);
const QString kShow = QStringLiteral("越南国际机床展");
const QString kInd = QStringLiteral("工业/机床展");

// Offsets into the past are negative: day(-1) is 2026-05-19. Dates in this form sort as text in
// calendar order, which the SQL comparisons rely on.
QString day(int offset) { return kToday.addDays(offset).toString(QStringLiteral("yyyy-MM-dd")); }

// None of these is one of the two statuses that the link query below shuts out, so every shaped
// customer counts as live.
const QStringList kStatuses = {QStringLiteral("跟进中"), QStringLiteral("待破冰"), QStringLiteral("需激活"),
                               QStringLiteral("合作客户")};
const QStringList kSublines = {QStringLiteral("激光切割机"), QStringLiteral("五轴加工中心"), QStringLiteral("注塑机"),
                               QStringLiteral("协作机器人"), QStringLiteral("焊接机")};
const QStringList kDownstream = {QStringLiteral("钣金"), QStringLiteral("汽车零部件"), QStringLiteral("3C电子"),
                                 QStringLiteral("工程机械")};
const QStringList kCountries = {QStringLiteral("越南"), QStringLiteral("泰国"), QStringLiteral("印尼"),
                                QStringLiteral("墨西哥")};
const QStringList kSignals = {QStringLiteral("buyer"), QStringLiteral("competitor"), QStringLiteral("policy"),
                              QStringLiteral("market"), QStringLiteral("onsite")};

// Live customers selling machines into varied downstreams and countries.
void shape_customers(DbConnection& c) {
  // Status, downstream and country all go by the id modulo 4 and so move together, while the
  // subline goes by modulo 5, which makes 20 different profiles. Customer 7, for example, gets
  // 合作客户, 注塑机, 工程机械, 墨西哥 and seg7.
  const auto rows = c.execute(QStringLiteral("SELECT id FROM customers")).fetchall();
  std::vector<DbParams> updates;
  for (const DbRow& r : rows) {
    const int i = r[0].toInt();
    // The values follow the order of the UPDATE's placeholders, with the id last for the WHERE
    // clause.
    updates.push_back({kStatuses[i % kStatuses.size()], kSublines[i % kSublines.size()],
                       kDownstream[i % kDownstream.size()], kCountries[i % kCountries.size()],
                       QStringLiteral("seg%1").arg(i % 40), QString(), i});
  }
  c.executemany(QStringLiteral("UPDATE customers SET status=?, product_subline=?, downstream=?, target_country=?, "
                               "segment_key=?, exhibition_ids=? WHERE id=?"),
                updates);
  c.commit();
}

// An item naming a machine, a downstream and a country, as the radar stores it.
DbParams item_row(int i, const QString& date, const QString& kind) {
  // The text counts through 4 countries, 4 downstreams and 5 machines, so it repeats after 80
  // items. Item 37 reads 泰国 (37 % 4 = 1), 汽车零部件 (9 % 4 = 1) and 注塑机 (2 % 5 = 2). Its country
  // column is worked out separately, (37 / 3) % 4 = 0 or 越南, so text and column can name different
  // countries.
  return {QStringLiteral("%1某%2厂扩产，采购%3").arg(kCountries[i % 4], kDownstream[(i / 4) % 4], kSublines[(i / 16) % 5]),
          date,
          kShow,
          kInd,
          kind,
          kSignals[i % kSignals.size()],
          kCountries[(i / 3) % 4],
          radar_cluster_id(kShow)};
}
// The columns stand in the order of item_row's values. Callers that change a row by position, such
// as r[2] for the target show, depend on this order.
const QString kItemInsert = QStringLiteral(
    "INSERT INTO daily_intel (content, intel_date, target_exhibition, industry, intel_kind, signal_type, country, "
    "cluster_id) VALUES (?,?,?,?,?,?,?,?)");

// Measures the whole list, then the list with the pool hidden, then the pool step beside its
// floor, all on one database. The data must be committed and the pool visible again before each
// part that needs it.
void todo_list() {
  bench::BenchFolder folder(7000);
  auto conn = get_connection();
  DbConnection& c = conn->raw();
  shape_customers(c);
  // A fixed seed gives the same rows on every run, so figures from different runs can be compared.
  // Adding or moving a draw changes all the data after it.
  QRandomGenerator rng(11);
  std::vector<DbParams> rows;
  // Ages run from 0 to 6 days, so the oldest item falls on day(-6), the first day the link query
  // below still accepts.
  for (int i = 0; i < 1000; ++i) rows.push_back(item_row(i, day(-static_cast<int>(rng.bounded(7))), "customer_news"));
  c.executemany(kItemInsert, rows);
  rows.clear();
  // Customers 1 to 1000 get three links each and 1001 to 2000 get two. A quarter are pending and
  // the rest unread, so every link is open. Item ids 1 to 1000 are those of the rows just inserted
  // into an empty table.
  for (int i = 0; i < 5000; ++i) {
    rows.push_back({1 + i % 2000, 1 + static_cast<int>(rng.bounded(1000)), day(-static_cast<int>(rng.bounded(7))),
                    i % 4 ? "unread" : "pending", 40 + static_cast<int>(rng.bounded(60)), QStringLiteral("理由"), kShow,
                    kInd, radar_cluster_id(kShow)});
  }
  c.executemany(QStringLiteral("INSERT INTO customer_intel (customer_id, intel_id, intel_date, status, fit_score, "
                               "fit_reason, target_exhibition, industry, cluster_id) VALUES (?,?,?,?,?,?,?,?,?)"),
                rows);
  rows.clear();
  for (int i = 0; i < 50000; ++i) {
    rows.push_back({1 + static_cast<int>(rng.bounded(7000)), i % 2 ? "assistant" : "user",
                    day(-static_cast<int>(rng.bounded(30))) + QStringLiteral(" 10:00")});
  }
  c.executemany(QStringLiteral("INSERT INTO messages (customer_id, role, content, created_at) VALUES (?, ?, 'x', ?)"),
                rows);
  rows.clear();
  static const QStringList kinds = {QStringLiteral("market"), QStringLiteral("peer_layout"), QStringLiteral("tender"),
                                    QStringLiteral("compliance")};
  for (int i = 0; i < 12; ++i) {
    // Pool items are 10 to 21 days old, older than any linked item, though they were last seen
    // within the past 11 days.
    c.execute(kItemInsert, item_row(i * 7 + 3, day(-10 - i), kinds[i % 4]));
    // The row inserted just before has the highest id, so MAX(id) ties the pool entry to it. This
    // has to run before the next item goes in.
    c.execute(QStringLiteral("INSERT INTO intel_pool (intel_id, route, industry, country, intel_kind, last_seen) "
                             "VALUES (?, 'industry', ?, '', ?, ?)"),
              {c.execute(QStringLiteral("SELECT MAX(id) FROM daily_intel")).fetchone().value()[0], kInd, kinds[i % 4],
               day(-i)});
  }
  for (int i = 0; i < 300; ++i) {
    rows.push_back({1 + i % 7000, 5000 + i, i % 3 ? "sent" : "done", QStringLiteral("seg%1").arg(i % 40),
                    day(-1) + QStringLiteral(" 10:00:00")});
  }
  c.executemany(QStringLiteral("INSERT INTO radar_feedback (customer_id, intel_id, action, segment_key, created_at) "
                               "VALUES (?,?,?,?,?)"),
                rows);
  // Ends the filling transaction, so that the timed calls below do not read inside an open write.
  c.commit();

  QList<RadarTodo> todos;
  const double total_ms = bench::median_ms([&] { todos = build_radar_todo_top50(c, kShow, kInd, 3); }, 7);
  int opportunities = 0;
  for (const RadarTodo& t : todos) opportunities += t.intel_id != 0;

  // The same call with the pool hidden from the tenant: the part before the pool step.
  // The pool is hidden and shown again in writes of their own, so that the call reads
  // outside an open write, as the dashboard does.
  c.execute(QStringLiteral("UPDATE intel_pool SET tenant_id = 'elsewhere'"));
  c.commit();
  // The result is thrown away, as only the time matters here; the difference from the total is
  // roughly what the pool adds.
  const double before_ms = bench::median_ms([&] { build_radar_todo_top50(c, kShow, kInd, 3); }, 7);
  c.execute(QStringLiteral("UPDATE intel_pool SET tenant_id = '' WHERE tenant_id = 'elsewhere'"));
  c.commit();

  // Where the part before the pool step goes: the whole silent map (the list now reads it
  // only for the customers at its cut) and the bare read of the open links.
  c.execute(QStringLiteral("UPDATE intel_pool SET tenant_id = 'elsewhere'"));
  // The hiding UPDATE before this is left uncommitted on purpose of the rollback further down, so
  // these steps run inside an open transaction.
  std::printf("  step silent_map %.2f ms, weights %.2f ms\n",
              bench::median_ms([&] { _latest_messages(c); }, 7), bench::median_ms([&] { _p2_current_weights(c); }, 7));
  {
    // A link belongs to the show by its cluster id or by the show's name, hence the two separate
    // parameters. Rows without a tenant match whatever tenant is given.
    const QString link_sql = QStringLiteral(
        "SELECT c.id, c.name, c.company, c.status, c.customer_grade, c.last_interaction, c.segment_key, ci.fit_score, "
        "ci.fit_reason, ci.intel_date, d.content FROM customer_intel ci JOIN customers c ON c.id = ci.customer_id "
        "JOIN daily_intel d ON d.id = ci.intel_id WHERE ci.intel_date >= ? AND ci.status IN ('unread','pending') AND "
        "c.status NOT IN ('休眠','已关闭') AND (COALESCE(ci.cluster_id,'') = ? OR ci.target_exhibition = ?) AND "
        "ci.industry = ? AND (COALESCE(c.tenant_id,'') = ? OR COALESCE(c.tenant_id,'') = '')");
    // The values follow the placeholders: first day, cluster id, show name, industry, tenant. The
    // window of day(-6) to today is seven days and covers all the links written above.
    const DbParams p{day(-6), radar_cluster_id(kShow), kShow, kInd, QString()};
    int n = 0;
    std::printf("  step link_read %.2f ms", bench::median_ms([&] {
      // Reset in every round, so that n ends as the rows of one read and not the sum of seven.
      n = 0;
      c.cursor().execute_each(link_sql, p, [&](const DbRowView&) { ++n; });
    }, 7));
    std::printf(" (%d rows)\n", n);
    for (const DbRow& r : c.execute(QStringLiteral("EXPLAIN QUERY PLAN ") + link_sql, p).fetchall())
      std::printf("    %s\n", r[r.size() - 1].toString().toStdString().c_str());
  }
  // Undoes the uncommitted hiding of the pool and closes the transaction. Without it the pool step
  // below would be timed with the pool still hidden from the tenant.
  c.rollback();

  // The pool step on its own, with the inputs the list hands it.
  QSet<qint64> taken;
  // All 2,000 linked customers go in, which leaves 5,000 for the pool step to consider.
  for (const DbRow& r : c.execute(QStringLiteral("SELECT DISTINCT customer_id FROM customer_intel")).fetchall())
    taken.insert(r[0].toLongLong());
  // Weights and last messages are read once, outside the timed rounds, so the pool step is charged
  // only for its own work.
  const QHash<QString, int> weights = _p2_current_weights(c);
  const QHash<qint64, LastMessage> silent = _latest_messages(c);
  qsizetype offered = 0;

  // Floor: the same pairs scored from views built beforehand (tenders and compliance
  // items of another country than the show's are not scored).
  const QString ex_country = country_of_exhibition(kShow);
  // The first ten columns fill the view by position, so their order in the SELECT must match the
  // struct. The eleventh, the kind, serves only the filter.
  std::vector<FitIntelView> items;
  for (const DbRow& r : c.execute(QStringLiteral("SELECT d.content, d.detail_content, d.pub_date, d.intel_date, "
                                                 "d.signal_type, d.product_line, d.downstream, d.country, d.action, "
                                                 "d.industry, d.intel_kind FROM intel_pool p "
                                                 "JOIN daily_intel d ON d.id = p.intel_id"))
                            .fetchall()) {
    const QString kind = r[10].toString();
    // Six of the twelve pool items are tenders or compliance items. If the show's country is 越南,
    // only two of those six stay (numbers 3 and 10), which makes eight items to score.
    if ((kind == QLatin1String("tender") || kind == QLatin1String("compliance")) && r[7].toString() != ex_country)
      continue;
    items.push_back({r[0].toString(), r[1].toString(), r[2].toString(), r[3].toString(), r[4].toString(),
                     r[5].toString(), r[6].toString(), r[7].toString(), r[8].toString(), r[9].toString()});
  }
  std::vector<FitCustomerView> custs;
  for (const DbRow& r : c.execute(QStringLiteral("SELECT id, status, industry, product_line, product_subline, "
                                                 "target_country, focus, downstream FROM customers"))
                            .fetchall()) {
    // Leaves out the same customers that are passed to the pool step as taken, so that both sides
    // weigh the same people. The id is column 0 here, so the view's fields start at column 1.
    if (taken.contains(r[0].toLongLong())) continue;
    custs.push_back({r[1].toString(), r[2].toString(), r[3].toString(), r[4].toString(), r[5].toString(),
                     r[6].toString(), r[7].toString()});
  }
  // The step and its floor are timed in alternating rounds, so that a change of the
  // machine's speed meets both.
  int sink = 0;
  // The first callback is the measured step, the second its floor. The floor only calls the scorer
  // on views that already exist: no query, no ranking, no building of to-dos.
  const bench::Paired pool = bench::paired_ms(
      [&] { offered = _pool_opportunity_todos(c, kShow, kInd, taken, weights, silent, 3).size(); },
      [&] {
        for (const FitIntelView& item : items)
          for (const FitCustomerView& cust : custs)
            sink += _score_intel_fit(cust, item, kToday, ex_country, QStringLiteral("project")).score;
      },
      7);
  // Makes the summed scores count as used, so the compiler cannot drop the floor's loop.
  benchmark::DoNotOptimize(sink);
  std::printf("%zu pool items x %zu customers scored; the step offers %lld; %lld to-dos, %d of them pool "
              "opportunities\n",
              items.size(), custs.size(), static_cast<long long>(offered), static_cast<long long>(todos.size()),
              opportunities);
  bench::figure("radar_todo_top50_total_ms", total_ms, "ms");
  bench::figure("radar_todo_before_pool_ms", before_ms, "ms");
  bench::figure("radar_todo_pool_step_ms", pool.figure_ms, "ms");
  bench::figure("radar_todo_pool_floor_ms", pool.floor_ms, "ms");
  bench::figure("radar_todo_pool_vs_floor", pool.ratio, "x");
  if (total_ms > 100.0) std::printf("NOTE the to-do list takes over 100 ms: fetch it off the GUI thread\n");
}

// Times the pool view alone; the customers play no part in the rows written here, so the folder is
// made with few.
void intel_pool() {
  bench::BenchFolder folder(100);
  auto conn = get_connection();
  DbConnection& c = conn->raw();
  CONFIG.set("my_markets", ojson::array({"越南国际机床展", "泰国曼谷工业展", "墨西哥工业展"}));
  QRandomGenerator rng(13);
  static const QStringList kinds = {QStringLiteral("market"), QStringLiteral("peer_layout"), QStringLiteral("tender"),
                                    QStringLiteral("compliance"), QStringLiteral("customer_news")};
  // Ages of 0 to 399 days are sorted oldest first, so a higher item id never has an earlier date,
  // as in a table that grew day by day.
  std::vector<int> ages(20000);
  for (int& a : ages) a = static_cast<int>(rng.bounded(400));
  std::sort(ages.begin(), ages.end(), std::greater<int>());
  std::vector<DbParams> rows;
  for (int i = 0; i < 20000; ++i) {
    DbParams r = item_row(i, day(-ages[i]), kinds[i % kinds.size()]);
    // Every third item is aimed at one of ten other shows. Only the show's name changes; the
    // industry and the cluster id stay those item_row set.
    if (i % 3 == 0) r[2] = QStringLiteral("其他展%1").arg(i % 10);
    rows.push_back(r);
  }
  c.executemany(kItemInsert, rows);
  rows.clear();
  // Every fourth item entered the pool, the newest last seen most recently.
  for (int i = 0; i < 20000; i += 4) {
    // Kind and country use the same formulas as the item rows, so a pool entry agrees with its
    // item. Item 8, for example, has kind 8 % 5 = 3, compliance, and so takes the country route.
    const QString kind = kinds[i % kinds.size()];
    // The item at index i has id i + 1, because the table was empty before. The last sighting lies
    // 0 to 2 days after the item's own date.
    rows.push_back({i + 1, kind == QLatin1String("tender") || kind == QLatin1String("compliance") ? "country" : "industry",
                    kInd, kCountries[(i / 3) % 4], kind, day(-ages[i] + static_cast<int>(rng.bounded(3)))});
  }
  c.executemany(QStringLiteral("INSERT INTO intel_pool (intel_id, route, industry, country, intel_kind, last_seen) "
                               "VALUES (?,?,?,?,?,?)"),
                rows);
  c.commit();
  QList<PoolRow> out;
  // The day is passed in rather than read from a clock.
  const double ms = bench::median_ms([&] { out = build_intel_pool(c, kShow, kInd, RADAR_POOL_INTEL_PER_RUN, kToday); }, 21);
  std::printf("pool view: %lld entries\n", static_cast<long long>(out.size()));
  bench::figure("intel_pool_view_20k_items_ms", ms, "ms");
}

void redistribution() {
  bench::BenchFolder folder(5000);
  auto conn = get_connection();
  DbConnection& c = conn->raw();
  shape_customers(c);
  std::vector<DbParams> rows;
  // The dates cycle through the last seven days, so all 300 items lie between day(-6) and today.
  for (int i = 0; i < 300; ++i) {
    DbParams r = item_row(i, day(-(i % 7)), "customer_news");
    r[2] = QString();  // aimed at no show: every pair is scored
    rows.push_back(r);
  }
  c.executemany(kItemInsert, rows);
  c.commit();

  // This text is only explained, never run for its count; the plan printout shows how SQLite would
  // find one customer's open links.
  const QString count_sql = QStringLiteral(
      "SELECT COUNT(*) FROM customer_intel WHERE customer_id=? AND status IN ('unread','pending') AND intel_date >= ?");
  std::printf("PLAN per-customer count\n");
  for (const DbRow& r : c.execute(QStringLiteral("EXPLAIN QUERY PLAN ") + count_sql, {1, day(-6)}).fetchall())
    std::printf("    %s\n", r[r.size() - 1].toString().toStdString().c_str());
  std::printf("PLAN existing link\n");
  // The unary plus keeps SQLite from using an index on intel_id for this term, so the plan shows
  // the search going by customer.
  for (const DbRow& r : c.execute(QStringLiteral("EXPLAIN QUERY PLAN SELECT 1 FROM customer_intel WHERE customer_id=? AND +intel_id=? LIMIT 1"), {1, 2}).fetchall())
    std::printf("    %s\n", r[r.size() - 1].toString().toStdString().c_str());

  // Each item is stored with its show's country, looked up once here, so the floor's loop contains
  // nothing but scorings.
  std::vector<std::pair<FitIntelView, QString>> items;
  for (const DbRow& r : c.execute(QStringLiteral("SELECT content, detail_content, pub_date, intel_date, signal_type, "
                                                 "product_line, downstream, country, action, industry, "
                                                 "target_exhibition FROM daily_intel"))
                            .fetchall()) {
    items.push_back({{r[0].toString(), r[1].toString(), r[2].toString(), r[3].toString(), r[4].toString(),
                      r[5].toString(), r[6].toString(), r[7].toString(), r[8].toString(), r[9].toString()},
                     country_of_exhibition(r[10].toString())});
  }
  std::vector<FitCustomerView> custs;
  for (const DbRow& r : c.execute(QStringLiteral("SELECT status, industry, product_line, product_subline, "
                                                 "target_country, focus, downstream FROM customers"))
                            .fetchall()) {
    custs.push_back({r[0].toString(), r[1].toString(), r[2].toString(), r[3].toString(), r[4].toString(),
                     r[5].toString(), r[6].toString()});
  }
  // Starts the timed rounds with no transaction open, since the callback after them judges by an
  // open transaction whether there is something to count and undo.
  c.rollback();

  // The pass and its floor in turns; the pass's links are counted and rolled back untimed.
  qint64 links = 0;
  int sink = 0;
  const bench::Paired paired = bench::paired_ms(
      [&] { _p1_redistribute_v1(c); },
      [&] {
        // 5,000 customers times 300 items make the 1.5 million scorings of one round.
        for (const FitCustomerView& cust : custs)
          for (const auto& [item, country] : items)
            sink += _score_intel_fit(cust, item, kToday, country, QStringLiteral("project")).score;
      },
      3,
      [&] {
        // With no open transaction there is nothing to undo, and the last count stands. Otherwise
        // the links must be counted before the rollback, which removes them and lets the next pass
        // start from the same rows.
        if (!c.in_transaction()) return;
        links = c.execute(QStringLiteral("SELECT COUNT(*) FROM customer_intel")).fetchone().value()[0].toLongLong();
        c.rollback();
      });
  benchmark::DoNotOptimize(sink);
  const double pass_ms = paired.figure_ms, floor_ms = paired.floor_ms;
  std::printf("%zu customers x %zu items; %lld links written\n", custs.size(), items.size(),
              static_cast<long long>(links));
  bench::figure("p1_redistribute_5k_x_300_ms", pass_ms, "ms");
  bench::figure("p1_redistribute_floor_ms", floor_ms, "ms");
  bench::figure("p1_redistribute_vs_floor", paired.ratio, "x");
}

}  // namespace

// The clock and the view mode are set before any case runs. The mode is the same "project" that
// the floors pass to the scorer, so a pass and its floor score under one mode. Each case fills a
// folder of its own.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  set_exh_today(kToday);
  CONFIG.set("view_mode", "project");
  todo_list();
  intel_pool();
  redistribution();
  benchmark::Shutdown();
  return 0;
}
