// The radar's distribution rules at the sizes of a busy installation: the dispatch
// prefetch (5,000 customers, 20,000 items, 100,000 links, 50,000 messages) with its query
// plans, the push rules for 5,000 customers x 10 items against the bare look-ups in the
// five maps, parsing a 10-block answer, the pre-run clean-up's hold of the write lock for
// one day's expiry and for a backlog beside the bare floor of its statements and beside
// the same clean-up on a file without the indexes by show, and the run.
#include <sqlcipher/sqlite3.h>

#include <QCoreApplication>
#include <QRandomGenerator>
#include <algorithm>
#include <chrono>
#include <functional>
#include <atomic>
#include <thread>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench_common.h"
#include "bench_records_db.h"
#include "core/clock.h"
#include "exhibitions/cluster_id.h"
#include "exhibitions/exh_clock.h"
#include "radar/dispatch_prefetch.h"
#include "radar/intel_blocks.h"
#include "radar/intel_cleanup.h"
#include "core/config_store.h"
#include "db/write_lock.h"
#include "intel/intel_fit.h"
#include "exhibitions/market_names.h"
#include "radar/push_gates.h"
#include "radar/radar_distribution.h"

namespace {

using namespace vm;
using Clock = std::chrono::steady_clock;
using bench::lock_held_ms;

const QDate kToday(2026, 5, 20);
const QString kShow = QStringLiteral("越南国际机床展");
const QString kInd = QStringLiteral("工业/机床展");

double ms_since(Clock::time_point a) { return std::chrono::duration<double, std::milli>(Clock::now() - a).count(); }
QString day(int offset) { return kToday.addDays(offset).toString(QStringLiteral("yyyy-MM-dd")); }

void fill(DbConnection& c, int customers, int items, int links, int messages, const QStringList& shows) {
  QRandomGenerator rng(7);
  static const QStringList statuses = {QStringLiteral("跟进中"), QStringLiteral("待破冰"), QStringLiteral("需激活"),
                                       QStringLiteral("合作客户"), QStringLiteral("休眠")};
  c.execute(QStringLiteral("UPDATE customers SET industry = ?, product_line = '金属切削机床'"), {kInd});
  std::vector<DbParams> rows;
  for (int i = 1; i <= customers; ++i) {
    c.execute(QStringLiteral("UPDATE customers SET status = ? WHERE id = ?"), {statuses[i % statuses.size()], i});
    rows.push_back({i, shows[i % shows.size()]});
  }
  c.executemany(QStringLiteral("INSERT INTO customer_exhibitions (customer_id, exhibition_name) VALUES (?, ?)"), rows);
  rows.clear();
  static const QStringList kinds = {QStringLiteral("customer_news"), QStringLiteral("market"), QStringLiteral("tender"),
                                    QStringLiteral("peer_layout")};
  // Rows and links are written day by day, oldest first, as the radar writes them.
  const auto ages = [&](int n) {
    std::vector<int> a(n);
    for (int& x : a) x = static_cast<int>(rng.bounded(70));
    std::sort(a.begin(), a.end(), std::greater<int>());
    return a;
  };
  const std::vector<int> item_ages = ages(items), link_ages = ages(links);
  for (int i = 0; i < items; ++i) {
    rows.push_back({QStringLiteral("情报内容%1").arg(i), QStringLiteral("机床|通用|%1").arg(i % 2 ? "买家" : "市场"),
                    day(-item_ages[i]), shows[i % shows.size()], kInd, kinds[i % kinds.size()],
                    radar_cluster_id(shows[i % shows.size()])});
  }
  c.executemany(QStringLiteral("INSERT INTO daily_intel (content, tags, intel_date, target_exhibition, industry, "
                               "intel_kind, cluster_id) VALUES (?,?,?,?,?,?,?)"),
                rows);
  rows.clear();
  for (int i = 0; i < links; ++i) {
    const QString& show = shows[i % shows.size()];
    rows.push_back({1 + static_cast<int>(rng.bounded(customers)), 1 + static_cast<int>(rng.bounded(items)),
                    day(-link_ages[i]), i % 3 ? "read" : "unread", show, kInd,
                    radar_cluster_id(show)});
  }
  c.executemany(QStringLiteral("INSERT INTO customer_intel (customer_id, intel_id, intel_date, status, "
                               "target_exhibition, industry, cluster_id) VALUES (?,?,?,?,?,?,?)"),
                rows);
  rows.clear();
  for (int i = 0; i < messages; ++i) {
    rows.push_back({1 + static_cast<int>(rng.bounded(customers)), i % 2 ? "assistant" : "user",
                    day(-static_cast<int>(rng.bounded(10))) + QStringLiteral(" 10:00")});
  }
  c.executemany(QStringLiteral("INSERT INTO messages (customer_id, role, content, created_at) VALUES (?, ?, 'x', ?)"),
                rows);
  c.commit();
}

void print_plans(DbConnection& c) {
  for (const QString& sql : _dispatch_prefetch_statements()) {
    DbParams params;
    for (qsizetype i = 0; i < sql.count(QLatin1Char('?')); ++i) params << QStringLiteral("x");
    std::printf("PLAN %s\n", sql.left(70).toStdString().c_str());
    for (const DbRow& r : c.execute(QStringLiteral("EXPLAIN QUERY PLAN ") + sql, params).fetchall()) {
      std::printf("    %s\n", r[r.size() - 1].toString().toStdString().c_str());
    }
  }
}

void prefetch_and_gates() {
  bench::BenchFolder folder(5000);
  auto conn = get_connection();
  QStringList shows = {kShow};
  for (int i = 0; i < 9; ++i) shows << QStringLiteral("其他展会%1").arg(i);
  fill(conn->raw(), 5000, 20000, 100000, 50000, shows);
  print_plans(conn->raw());

  const DispatchPrefetch prefetch(QDateTime(kToday, QTime(10, 0), Qt::UTC));
  DispatchData d;
  const double prefetch_ms = bench::median_ms([&] { d = prefetch._prefetch_radar_dispatch_data(conn->raw(), kShow, kInd); }, 7);
  bench::figure("radar_prefetch_5k_customers_ms", prefetch_ms, "ms");
  DbConnection& raw = conn->raw();
  const QString today = day(0);
  std::printf("readers: today %.2f ms, unread %.2f ms, silent %.2f ms, cooldown %.2f ms, statuses %.2f ms\n",
              bench::median_ms([&] { prefetch._get_today_counts(raw, kShow, kInd, today); }, 5),
              bench::median_ms([&] { prefetch._get_unread_counts(raw, kShow, kInd, today); }, 5),
              bench::median_ms([&] { prefetch._get_silent_status(raw); }, 5),
              bench::median_ms([&] { prefetch._get_cooldown_status(raw, kShow, kInd); }, 5),
              bench::median_ms([&] { prefetch._get_customer_statuses(raw); }, 5));

  const PushGates gates(QDateTime(kToday, QTime(10, 0), Qt::UTC));
  static const QStringList dims = {QStringLiteral("买家"), QStringLiteral("市场"), QStringLiteral("政策"),
                                   QStringLiteral("同行"), QStringLiteral("现场")};
  std::vector<std::pair<qint64, QString>> custs;
  for (const DbRow& r : conn->execute(QStringLiteral("SELECT id, COALESCE(status,'') FROM customers")).fetchall()) {
    custs.emplace_back(r[0].toLongLong(), r[1].toString());
  }
  const QString cust_pl = QStringLiteral("金属切削机床，激光加工与焊接设备");
  int accepted = 0;
  const double gate_ms = bench::median_ms(
      [&] {
        for (int item = 0; item < 10; ++item) {
          for (const auto& [id, status] : custs) {
            if (gates._should_push_intel_to_customer(id, cust_pl, QString(), status, QStringLiteral("金属切削机床"),
                                                     QString(), dims[item % dims.size()], d.dict_today_counts,
                                                     d.dict_silent, d.dict_cool, &d.dict_status)) {
              ++accepted;
            }
          }
        }
      },
      7);
  qint64 sink = 0;
  const double floor_ms = bench::median_ms(
      [&] {
        for (int item = 0; item < 10; ++item) {
          for (const auto& [id, status] : custs) {
            sink += d.dict_status.value(id).size() + d.dict_today_counts.value(id) + d.dict_silent.contains(id) +
                    d.dict_cool.value(id).size() + d.dict_unread.value(id);
          }
        }
      },
      7);
  benchmark::DoNotOptimize(sink);
  benchmark::DoNotOptimize(accepted);
  bench::figure("radar_gates_50k_checks_ms", gate_ms, "ms");
  bench::figure("radar_gates_floor_ms", floor_ms, "ms");
  bench::figure("radar_gates_vs_floor", gate_ms / floor_ms, "x");
}

void parsing() {
  QStringList blocks;
  for (int i = 0; i < 10; ++i) {
    QString detail;
    while (detail.size() < 1800) detail += QStringLiteral("越南河内某汽车零部件厂扩建二期厂房，计划采购五轴加工中心与激光切割设备。");
    blocks << QStringLiteral("[摘要] 越南第%1家汽配厂扩产采购机床\n[发布] 2026-05-1%2\n[国家] 越南\n[类别] customer_news\n"
                             "[标签] 金属切削机床|买家|五轴加工中心\n[分数] 9%2\n[来源] https://vnexpress.net/news/%1.html\n"
                             "📰【原文核心事实（销售中文提炼）】\n")
                      .arg(i)
                      .arg(i % 9) +
                  detail;
  }
  const QString answer = blocks.join(QStringLiteral("\n===\n"));
  IntelRunScope scope;
  scope.countries = {QStringLiteral("越南")};
  int kept = 0;
  const double ms = bench::median_ms(
      [&] {
        for (const QString& b : answer.split(QStringLiteral("==="))) kept += _parse_single_intel_block(b, kToday, scope) ? 1 : 0;
      },
      51);
  benchmark::DoNotOptimize(kept);
  std::printf("answer of %lld characters\n", static_cast<long long>(answer.size()));
  bench::figure("radar_parse_per_block_us", ms * 1000.0 / 10.0, "us");
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// The statements a call ran on `c`, with their values written in, in order; the
// transaction's own BEGIN and COMMIT and the pragmas around it left out.
std::vector<std::string> statements_of(DbConnection& c, const std::function<void()>& f) {
  std::vector<std::string> out;
  sqlite3_trace_v2(
      c.handle(), SQLITE_TRACE_STMT,
      [](unsigned, void* ctx, void* p, void* x) {
        const char* text = static_cast<const char*>(x);
        if (text && std::strncmp(text, "--", 2) == 0) return 0;  // a trigger's step
        char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(p));
        if (!sql) return 0;
        const std::string s(sql);
        sqlite3_free(sql);
        // The checkpoint after the lock and its setting belong to no transaction.
        if (s != "BEGIN" && s != "COMMIT" && s != "ROLLBACK" && s.rfind("PRAGMA", 0) != 0) static_cast<std::vector<std::string>*>(ctx)->push_back(s);
        return 0;
      },
      &out);
  f();
  sqlite3_trace_v2(c.handle(), 0, nullptr, nullptr);
  return out;
}

// The floor of a transaction: its statements run bare on the same connection, no
// wrapper, no lock, one commit; as in the clean-up, its commit runs no checkpoint.
double bare_ms(DbConnection& c, const std::vector<std::string>& statements) {
  const auto run = [&](const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(c.handle(), sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::printf("bare statement failed: %s\n", err ? err : "?");
      sqlite3_free(err);
    }
  };
  const int pages = (*c.execute(QStringLiteral("PRAGMA wal_autocheckpoint")).fetchone())[0].toInt();
  sqlite3_wal_autocheckpoint(c.handle(), 0);
  const auto a = Clock::now();
  run("BEGIN");
  for (const std::string& s : statements) run(s);
  run("COMMIT");
  const double ms = ms_since(a);
  sqlite3_wal_autocheckpoint(c.handle(), pages);
  return ms;
}

// The indexes of the tables the clean-up writes that lead with a show's name (those a
// show rename reads by), with the statements that make them.
std::vector<std::pair<QString, QString>> show_indexes(DbConnection& c) {
  std::vector<std::pair<QString, QString>> out;
  for (const DbRow& r : c.execute(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT "
                                                 "NULL AND tbl_name IN ('daily_intel', 'customer_intel', 'intel_pool')"))
                            .fetchall()) {
    const std::vector<DbRow> columns =
        c.execute(QStringLiteral("PRAGMA index_info(%1)").arg(r[0].toString())).fetchall();
    const QString lead = columns.empty() ? QString() : columns.front()[2].toString();
    if (lead == QLatin1String("target_exhibition") || lead == QLatin1String("last_exhibition"))
      out.emplace_back(r[0].toString(), r[1].toString());
  }
  return out;
}

// The plans of the clean-up's statements that bound the day.
void print_day_plans(DbConnection& c, const char* what, const std::vector<std::string>& statements) {
  std::printf("plans %s:\n", what);
  for (const std::string& sql : statements) {
    if (sql.find(" WHERE intel_date") == std::string::npos) continue;
    std::printf("  %.90s\n", sql.c_str());
    for (const DbRow& r : c.execute(QStringLiteral("EXPLAIN QUERY PLAN ") + QString::fromStdString(sql)).fetchall())
      std::printf("      %s\n", r[r.size() - 1].toString().toStdString().c_str());
  }
}

// The clean-up before a run, on 10 shows of 100,000 rows and 500,000 links, each link a
// push of a stored row of its show on the row's day, written day by day, oldest first.
// A backlog of a tenth of the rows at once (10,015 rows, about 50,000 links), in rounds
// from the same database beside the bare floor of the same statements and beside the same
// clean-up with the indexes by show dropped (as the file was before a show rename needed
// them); then one day's expiry (rows spread over 70 days: about 1,430 rows and 7,100 links
// fall out).
void cleanup() {
  bench::BenchFolder folder(100);
  auto conn = get_connection();
  DbConnection& c = conn->raw();
  RadarTargets targets;
  for (int i = 0; i < 10; ++i) targets << qMakePair(QStringLiteral("目标展%1").arg(i), kInd);
  const QDateTime now(kToday, QTime(10, 0), Qt::UTC);
  QRandomGenerator rng(9);
  const auto fill = [&](const std::function<int()>& age) {
    c.execute(QStringLiteral("DELETE FROM daily_intel"));
    c.execute(QStringLiteral("DELETE FROM customer_intel"));
    c.commit();
    std::vector<int> ages(100000);
    for (int& a : ages) a = age();
    std::sort(ages.begin(), ages.end());
    std::vector<DbParams> rows;
    for (int i = 0; i < 100000; ++i) {
      rows.push_back({i + 1, QStringLiteral("内容%1").arg(i), day(ages[i]), targets[i % 10].first, QStringLiteral("customer_news")});
    }
    c.executemany(QStringLiteral("INSERT INTO daily_intel (id, content, intel_date, target_exhibition, intel_kind) "
                                 "VALUES (?,?,?,?,?)"),
                  rows);
    rows.clear();
    std::vector<int> link_rows(500000);
    for (int& r : link_rows) r = static_cast<int>(rng.bounded(100000));
    std::sort(link_rows.begin(), link_rows.end());
    for (const int row : link_rows) {
      rows.push_back({1 + static_cast<int>(rng.bounded(100)), row + 1, day(ages[row]), targets[row % 10].first});
    }
    c.executemany(QStringLiteral("INSERT INTO customer_intel (customer_id, intel_id, intel_date, target_exhibition) "
                                 "VALUES (?,?,?,?)"),
                  rows);
    c.commit();
    c.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")).fetchall();
  };
  const auto count = [&](const char* table) {
    return static_cast<long long>(
        (*c.execute(QStringLiteral("SELECT COUNT(*) FROM ") + QString::fromLatin1(table)).fetchone())[0].toLongLong());
  };

  // The clean-up of `when` in rounds that start from the database as it stands, each
  // beside the bare statements it ran: the medians of the lock's hold and of the floor,
  // and of their ratio.
  const QStringList tables = {QStringLiteral("daily_intel"), QStringLiteral("customer_intel"),
                              QStringLiteral("intel_pool")};
  struct Held {
    double held, floor, ratio, without_show, vs_without_show;
  };
  const std::vector<std::pair<QString, QString>> by_show = show_indexes(c);
  for (const auto& [name, sql] : by_show) std::printf("index by show: %s\n", sql.toStdString().c_str());
  const auto drop_show_indexes = [&] {
    for (const auto& [name, sql] : by_show) c.execute(QStringLiteral("DROP INDEX %1").arg(name));
    c.commit();
  };
  const auto make_show_indexes = [&] {
    for (const auto& [name, sql] : by_show) c.execute(sql);
    c.commit();
  };
  const auto measure = [&](const char* what, const QDateTime& when) {
    for (const QString& t : tables) {
      c.execute(QStringLiteral("DROP TABLE IF EXISTS bench_keep_%1").arg(t));
      c.execute(QStringLiteral("CREATE TABLE bench_keep_%1 AS SELECT * FROM %1").arg(t));
    }
    c.commit();
    const auto restore = [&] {
      for (const QString& t : tables) {
        c.execute(QStringLiteral("DELETE FROM %1").arg(t));
        c.execute(QStringLiteral("INSERT INTO %1 SELECT * FROM bench_keep_%1").arg(t));
      }
      c.commit();
      c.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")).fetchall();
    };
    const long long rows_before = count("daily_intel"), links_before = count("customer_intel");
    const std::vector<std::string> statements = statements_of(c, [&] { _clean_old_data(c, targets, when); });
    std::printf("%s: removed %lld rows and %lld links in %zu statements\n", what, rows_before - count("daily_intel"),
                links_before - count("customer_intel"), statements.size());
    print_day_plans(c, "with the indexes by show", statements);
    drop_show_indexes();
    print_day_plans(c, "without them", statements);
    make_show_indexes();
    constexpr int kRounds = 5;
    std::vector<double> held, floor, ratios, without, vs_without;
    for (int round = 0; round < kRounds; ++round) {
      double h = 0, f = 0, w = 0;
      const auto time_run = [&] {
        restore();
        h = lock_held_ms([&] { _clean_old_data(c, targets, when); });
      };
      const auto time_floor = [&] {
        restore();
        f = bare_ms(c, statements);
        c.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")).fetchall();
      };
      // The same clean-up of the same rows on the file as it was before the indexes by
      // show: they are dropped before the rows come back and made again afterwards.
      const auto time_without_show = [&] {
        drop_show_indexes();
        restore();
        w = lock_held_ms([&] { _clean_old_data(c, targets, when); });
        make_show_indexes();
      };
      if (round % 2 == 0) {
        time_run();
        time_floor();
        time_without_show();
      } else {
        time_without_show();
        time_floor();
        time_run();
      }
      held.push_back(h);
      floor.push_back(f);
      ratios.push_back(h / f);
      without.push_back(w);
      vs_without.push_back(h / w);
    }
    return Held{median_of(held), median_of(floor), median_of(ratios), median_of(without), median_of(vs_without)};
  };

  // A tenth of the rows and links lie past their lifetime.
  fill([&] { return rng.bounded(10) == 0 ? -30 : -static_cast<int>(rng.bounded(6)); });
  const Held backlog = measure("backlog", now);
  // One day's expiry: yesterday's run removed what had expired before.
  fill([&] { return -static_cast<int>(rng.bounded(70)); });
  _clean_old_data(c, targets, now.addDays(-1));
  const Held one_day = measure("one day", now);
  bench::figure("radar_clean_one_day_lock_held_ms", one_day.held, "ms");
  bench::figure("radar_clean_one_day_floor_ms", one_day.floor, "ms");
  bench::figure("radar_clean_one_day_lock_held_without_show_indexes_ms", one_day.without_show, "ms");
  bench::figure("radar_clean_one_day_vs_without_show_indexes", one_day.vs_without_show, "x");
  bench::figure("radar_clean_old_data_lock_held_ms", backlog.held, "ms");
  bench::figure("radar_clean_old_data_floor_ms", backlog.floor, "ms");
  bench::figure("radar_clean_old_data_vs_floor", backlog.ratio, "x");
  bench::figure("radar_clean_old_data_lock_held_without_show_indexes_ms", backlog.without_show, "ms");
  bench::figure("radar_clean_old_data_vs_without_show_indexes", backlog.vs_without_show, "x");
}

// The tables a run writes, kept aside so that every round starts from the same database.
const QStringList kRunTables = {QStringLiteral("daily_intel"), QStringLiteral("customer_intel"),
                                QStringLiteral("intel_pool"), QStringLiteral("fit_judgements"),
                                QStringLiteral("p2_meta"), QStringLiteral("p1_rejected_intel")};

void keep_run_tables(DbConnection& c) {
  c.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS p1_rejected_intel (id INTEGER PRIMARY KEY)"));
  for (const QString& t : kRunTables) {
    c.execute(QStringLiteral("CREATE TABLE bench_keep_%1 AS SELECT * FROM %1").arg(t));
  }
  c.commit();
}

void restore_run_tables(DbConnection& c) {
  for (const QString& t : kRunTables) {
    c.execute(QStringLiteral("DELETE FROM %1").arg(t));
    c.execute(QStringLiteral("INSERT INTO %1 SELECT * FROM bench_keep_%1").arg(t));
  }
  c.commit();
  // The restore's pages leave the log, so that no round's own checkpoint copies them.
  c.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")).fetchall();
}

// Runs of a 10-block answer against 5,000 customers of the show, the judge answering at
// once, in rounds that start from the same database, each beside its floor: the same
// customer and item pairs scored alone. One distribution serves every round, as one
// serves every target of a radar run.
void distribution_run() {
  bench::LoopbackFake judge;
  judge.server.Post("/chat/completions", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"choices":[{"message":{"role":"assistant","content":"[]"}}]})", "application/json");
  });
  judge.start();
  CONFIG.set("deepseek_api_key", "sk-bench-judge-0000");
  CONFIG.set("deepseek_api_base", judge.base());
  CONFIG.set("view_mode", "project");
  bench::BenchFolder folder(5000);
  auto conn = get_connection();
  fill(conn->raw(), 5000, 20000, 100000, 50000, {kShow});
  conn->execute(QStringLiteral("UPDATE customers SET status = '跟进中', target_country = '越南'"));
  conn->commit();
  // Yesterday's run cleaned up already: the measured run removes what one day expires.
  _clean_old_intel(conn->raw(), kShow, QDateTime(kToday.addDays(-1), QTime(10, 0), Qt::UTC));
  keep_run_tables(conn->raw());
  restore_run_tables(conn->raw());
  QStringList blocks;
  static const QStringList lines = {QStringLiteral("激光|买家"), QStringLiteral("金属切削机床|买家"),
                                    QStringLiteral("机床|同行"), QStringLiteral("通用|政策")};
  for (int i = 0; i < 10; ++i) {
    blocks << QStringLiteral("[摘要] 越南第%1家汽车零部件厂扩产新工厂，采购数控机床与激光切割设备\n[发布] %2\n[国家] 越南\n"
                             "[类别] %3\n[标签] %4\n[分数] %5\n[来源] https://vnexpress.net/n/%1\n"
                             "📰【原文核心事实（销售中文提炼）】\n河内、海防两地工厂扩建，设备招标下月开始。")
                  .arg(i)
                  .arg(day(-1 - i % 3))
                  .arg(i % 2 ? QStringLiteral("market") : QStringLiteral("customer_news"))
                  .arg(lines[i % lines.size()])
                  .arg(90 - i);
  }
  const QString answer = blocks.join(QStringLiteral("\n===\n"));
  RadarDistSetup setup;
  setup.today = day(0);
  setup.now = QDateTime(kToday, QTime(10, 0), Qt::UTC);
  setup.tenant_snap = QStringLiteral("qingke");
  setup.scope_countries = {QStringLiteral("越南")};
  RadarDistribution dist(setup);
  bool ok = dist._parse_and_distribute_intel(conn->raw(), answer, kShow, kInd);
  std::printf("run %s, %d rows\n", ok ? "committed" : "failed", dist.tally().inserted());

  // Floor: the pairs the run scored, alone: the items it collected candidates for, each
  // against the show's live customers as the run reads them, scored as the run scores.
  std::vector<FitIntelView> items;
  for (const qint64 id : dist.scored_intel_ids()) {
    for (const DbRow& r : conn->execute(QStringLiteral("SELECT content, detail_content, pub_date, intel_date, "
                                                       "signal_type, product_line, downstream, country, action, "
                                                       "industry FROM daily_intel WHERE id = ?"),
                                        {id})
                              .fetchall()) {
      items.push_back({r[0].toString(), r[1].toString(), r[2].toString(), r[3].toString(), r[4].toString(),
                       r[5].toString(), r[6].toString(), r[7].toString(), r[8].toString(), r[9].toString()});
    }
  }
  std::vector<FitCustomerView> custs;
  for (const DbRow& r : conn->execute(QStringLiteral("SELECT status, industry, product_line, product_subline, "
                                                     "target_country, focus, downstream FROM customers "
                                                     "WHERE status NOT IN ('休眠','已关闭')"))
                            .fetchall()) {
    custs.push_back({r[0].toString(), r[1].toString(), r[2].toString(), r[3].toString(), r[4].toString(),
                     r[5].toString(), r[6].toString()});
  }
  const QString ex_country = country_of_exhibition(kShow);
  const QString mode = CONFIG.get_string("view_mode", QStringLiteral("project"));
  int sink = 0;
  const auto floor = [&] {
    for (const FitIntelView& item : items) {
      for (const FitCustomerView& c : custs) sink += _score_intel_fit(c, item, kToday, ex_country, mode).score;
    }
  };
  // What the run no longer waits for: the maps read alone, on the run's data.
  const DispatchPrefetch prefetch(QDateTime(kToday, QTime(10, 0), Qt::UTC));
  constexpr int kRounds = 7;
  std::vector<double> run_ms, floor_ms, ratios, prefetch_ms, intake_ms, links_ms;
  for (int round = 0; round < kRounds; ++round) {
    restore_run_tables(conn->raw());
    prefetch_ms.push_back(
        bench::median_ms([&] { benchmark::DoNotOptimize(prefetch._prefetch_radar_dispatch_data(conn->raw(), kShow, kInd)); }, 1));
    double r = 0, f = 0;
    const auto time_run = [&] {
      const auto a = Clock::now();
      ok = dist._parse_and_distribute_intel(conn->raw(), answer, kShow, kInd) && ok;
      r = ms_since(a);
    };
    const auto time_floor = [&] {
      const auto a = Clock::now();
      floor();
      f = ms_since(a);
    };
    if (round % 2 == 0) {
      time_run();
      time_floor();
    } else {
      time_floor();
      time_run();
    }
    run_ms.push_back(r);
    floor_ms.push_back(f);
    ratios.push_back(r / f);
    intake_ms.push_back(dist.lock_holds().intake_ms);
    links_ms.push_back(dist.lock_holds().links_ms);
  }
  benchmark::DoNotOptimize(sink);
  const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
  std::printf("%zu items scored for %zu customers; %d rounds %s; run vs floor from %.2f to %.2f x\n", items.size(),
              custs.size(), kRounds, ok ? "committed" : "FAILED", *lo, *hi);
  bench::figure("radar_run_10_blocks_5k_customers_ms", median_of(run_ms), "ms");
  bench::figure("radar_run_prefetch_alone_ms", median_of(prefetch_ms), "ms");
  bench::figure("radar_run_intake_lock_held_ms", median_of(intake_ms), "ms");
  bench::figure("radar_run_links_lock_held_ms", median_of(links_ms), "ms");
  bench::figure("radar_run_scoring_floor_ms", median_of(floor_ms), "ms");
  bench::figure("radar_run_vs_floor", median_of(ratios), "x");
}

}  // namespace

// `--only=<case>` (prefetch, parsing, cleanup or run) runs that one case, measured as in
// the whole program.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  set_exh_today(kToday);
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--only=", 7) == 0) only = argv[i] + 7;
  }
  const auto wanted = [&](const char* name) { return only.empty() || only == name; };
  if (wanted("prefetch")) prefetch_and_gates();
  if (wanted("parsing")) parsing();
  if (wanted("cleanup")) cleanup();
  if (wanted("run")) distribution_run();
  benchmark::Shutdown();
  return 0;
}
