// The customer tree's rebuilds at 10,000, 50,000 and 100,000 customers as wide as stored
// ones, each beside its floor in the same run, in turns: a raw step over the rows of the
// same statements on the same connection (for the industry tree, the statements of one
// root each and of the unclassified customers, which its one read stands in for), plus
// making and clearing as many plain items as the rebuild made (in a tree of its own).
// The rows are read by a pooled job: the whole rebuild is timed from the request to the
// drawn tree, and the GUI thread's part (drawing the arrived rows) on its own.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTreeWidget>
#include <sqlcipher/sqlite3.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "bench_records_db.h"
#include "core/config_store.h"
#include "customers/customer_tree_controller.h"
#include "exhibitions/cluster_id.h"
#include "exhibitions/dictionaries.h"
#include "intel/intel_records.h"

namespace {

using namespace vm;

const int kLines = 30;
QString line_name(int k) { return QStringLiteral("产品线%1").arg(k); }
const QStringList kFocus{QStringLiteral("家居"), QStringLiteral("工业"), QStringLiteral("纺织")};

void fill(DbConnection& c, int n) {
  std::vector<DbParams> rows;
  rows.reserve(n);
  for (int i = 0; i < n; ++i) {
    const QString industry = i % 5 == 0 ? QStringLiteral("其他") : kFocus[i % 3];
    rows.push_back({bench::sample_name(i), bench::sample_company(i), i % 7 ? bench::sample_full_name(i) : QString(),
                    line_name(i % kLines), i % 20 == 0 ? 1 : 0, i % 3 ? "跟进中" : "待破冰", i % 4 ? "温" : "热", industry});
  }
  c.executemany(QStringLiteral("INSERT INTO customers (name, company, full_name, product_line, is_pinned, status, "
                               "temperature, industry) VALUES (?,?,?,?,?,?,?,?)"),
                rows);
  bench::widen_customers(c);
  std::vector<DbParams> pushes;
  const QString day = radar_window_start();
  for (int i = 0; i < 5000; ++i) pushes.push_back({(i * 7) % n + 1, day, QStringLiteral("上海机床展"), kFocus[i % 3]});
  c.executemany(QStringLiteral("INSERT INTO customer_intel (customer_id, intel_date, status, target_exhibition, industry) "
                               "VALUES (?,?,'unread',?,?)"),
                pushes);
  c.commit();
}

void set_dicts() {
  ojson cats = ojson::object();
  for (int k = 0; k < kLines; ++k) cats[line_name(k).toStdString()] = ojson::array();
  set_INDUSTRY_DICT(ojson{{"categories", cats}});
  ojson inds = ojson::object();
  for (int j = 0; j < 3; ++j) {
    ojson c = ojson::object();
    for (int k = 0; k < 20; ++k) c[line_name((j * 10 + k) % kLines).toStdString()] = ojson::array();
    inds[kFocus[j].toStdString()] = ojson{{"categories", c}};
  }
  set_MATRIX_DICT(ojson{{"industries", inds}});
  ojson focus = ojson::array();
  for (const auto& f : kFocus) focus.push_back(f.toStdString());
  CONFIG.set("focus_industries", focus);
  CONFIG.set("current_exhibition", "上海机床展");
  CONFIG.set("current_industry", "家居");
}

int count_items(QTreeWidget& t) {
  int n = 0;
  std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* it) {
    ++n;
    for (int i = 0; i < it->childCount(); ++i) walk(it->child(i));
  };
  for (int i = 0; i < t.topLevelItemCount(); ++i) walk(t.topLevelItem(i));
  return n;
}

// One statement of a rebuild with its text parameters.
struct Statement {
  QString sql;
  QStringList params;
};

// Steps over every row of the statements, reading each column's text.
void raw_step(sqlite3* db, const QList<Statement>& statements) {
  for (const Statement& st : statements) {
    sqlite3_stmt* s = nullptr;
    const QByteArray u = st.sql.toUtf8();
    sqlite3_prepare_v2(db, u.constData(), int(u.size()), &s, nullptr);
    for (int i = 0; i < st.params.size(); ++i) {
      const QByteArray p = st.params[i].toUtf8();
      sqlite3_bind_text(s, i + 1, p.constData(), int(p.size()), SQLITE_TRANSIENT);
    }
    long sink = 0;
    while (sqlite3_step(s) == SQLITE_ROW)
      for (int c = 0; c < sqlite3_column_count(s); ++c) sink += sqlite3_column_bytes(s, c), (void)sqlite3_column_text(s, c);
    sqlite3_finalize(s);
    benchmark::DoNotOptimize(sink);
  }
}

void plain_items(QTreeWidget& t, int n) {
  t.setUpdatesEnabled(false);
  auto* root = new QTreeWidgetItem(QStringList{QStringLiteral("r")});
  t.addTopLevelItem(root);
  QList<QTreeWidgetItem*> items;
  items.reserve(n);
  for (int i = 1; i < n; ++i) items << new QTreeWidgetItem(QStringList{QStringLiteral("某公司  ·  跟进中 %1").arg(i)});
  root->addChildren(items);
  t.clear();
  t.setUpdatesEnabled(true);
}

double rss_mb() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
  return 0;
}

const QString kProjectSql = QStringLiteral(
    "SELECT id, name, company, product_line, status, last_interaction, temperature, is_pinned, exhibition_ids, "
    "customer_grade, full_name, import_batch_id, is_activated FROM customers ORDER BY is_pinned DESC, id DESC");
const QString kLike =
    QStringLiteral("(name LIKE ? ESCAPE '\\' OR company LIKE ? ESCAPE '\\' OR full_name LIKE ? ESCAPE '\\')");
const QString kUnreadSql = QStringLiteral(
    "SELECT customer_id, COUNT(*) FROM customer_intel WHERE intel_date >= ? AND status = 'unread' AND "
    "(COALESCE(cluster_id,'') = ? OR target_exhibition = ?) GROUP BY customer_id");
const QString kIndustryUnreadSql = QStringLiteral(
    "SELECT customer_id, COUNT(*) FROM customer_intel WHERE intel_date >= ? AND status = 'unread' AND "
    "(COALESCE(cluster_id,'') = ? OR target_exhibition = ?) AND industry = ? GROUP BY customer_id");

// Asks for a project rebuild and runs events until its rows are drawn.
void rebuild_and_wait(CustomerTreeController& ctl, const QString& filter = {}) {
  ctl.refresh_customer_tree(filter);
  while (ctl.tree_rebuild_pending()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

void industry_and_wait(CustomerTreeController& ctl) {
  ctl._refresh_matrix_tree();
  while (ctl.tree_rebuild_pending()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

std::map<int, double> rebuild_per_customer;

void run_size(int n) {
  bench::BenchFolder folder(0);
  {
    auto c = get_connection();
    fill(c->raw(), n);
  }
  set_dicts();
  QTreeWidget tree;
  QString tab = QStringLiteral("all");
  CustomerId cur = NO_CUSTOMER;
  CustomerTreeController ctl(&tree, &tab, &cur);
  ctl.connect_tree_signals();
  sqlite3* db = get_connection()->raw().handle();
  const int runs = 7;
  const std::string k = std::to_string(n / 1000) + "k";
  QTreeWidget floor_tree;
  // The figure and its floor in turns; the ratio is the median of the rounds' ratios.
  auto paired = [&](const std::string& what, auto&& rebuild, const QList<Statement>& sqls, int items) {
    const bench::Paired p = bench::paired_ms(rebuild, [&] {
      raw_step(db, sqls);
      plain_items(floor_tree, items);
    }, runs);
    bench::figure((what + "_" + k + "_ms").c_str(), p.figure_ms, "ms");
    bench::figure((what + "_" + k + "_per_customer").c_str(), p.figure_ms * 1000.0 / n, "us");
    bench::figure((what + "_" + k + "_vs_floor").c_str(), p.ratio, "x");
    return p.figure_ms * 1000.0;
  };

  CONFIG.set("view_mode", "project");
  // The floors read with the page cache of the tree's own reading connection.
  get_connection()->execute(QStringLiteral("PRAGMA cache_size=-131072"));
  // The statements of the rebuilds, as the tree runs them.
  const QString show = QStringLiteral("上海机床展");
  const QStringList unread_params{radar_window_start(), radar_cluster_id(show), show};
  const QList<Statement> project_sqls{{kProjectSql, {}}, {kUnreadSql, unread_params}};

  rebuild_and_wait(ctl);  // warms the reading connection's cache
  rebuild_per_customer[n] =
      paired("tree_project_rebuild", [&] { rebuild_and_wait(ctl); }, project_sqls, count_items(tree)) / n;
  // The GUI thread's part: drawing rows that have arrived.
  {
    std::vector<double> fills;
    for (int i = 0; i < runs; ++i) {
      ProjectTreeBuild build = build_project_tree(QString(), tab);
      QElapsedTimer t;
      t.start();
      ctl._apply_customer_tree(std::move(build));
      fills.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(fills.begin(), fills.end());
    bench::figure(("tree_project_model_fill_" + k + "_ms").c_str(), fills[fills.size() / 2], "ms");
  }

  rebuild_and_wait(ctl, QStringLiteral("联系人1"));
  const int search_items = count_items(tree);
  const QString pattern = QStringLiteral("%联系人1%");
  const QList<Statement> search_sqls{
      {kProjectSql.left(kProjectSql.indexOf(QStringLiteral(" ORDER"))) + QStringLiteral(" WHERE ") + kLike +
           QStringLiteral(" ORDER BY is_pinned DESC, id DESC LIMIT 100"),
       {pattern, pattern, pattern}},
      {kUnreadSql, unread_params}};
  paired("tree_project_search", [&] { rebuild_and_wait(ctl, QStringLiteral("联系人1")); }, search_sqls, search_items);

  cur = qint64(n) * 10;  // in no group: the highlight looks through every group
  rebuild_and_wait(ctl);
  paired("tree_project_highlight_worst", [&] { rebuild_and_wait(ctl); }, project_sqls, count_items(tree));
  cur = NO_CUSTOMER;

  CONFIG.set("view_mode", "industry");
  QList<Statement> ind_sqls{{kIndustryUnreadSql, unread_params + QStringList{QStringLiteral("家居")}}};
  for (const QString& f : kFocus)
    ind_sqls << Statement{QStringLiteral("SELECT id, name, company, product_line, status, is_pinned, temperature FROM "
                                         "customers WHERE industry = ? ORDER BY is_pinned DESC, id DESC"),
                          {f}};
  ind_sqls << Statement{QStringLiteral("SELECT id, name, company, product_line, status, is_pinned, temperature, industry "
                                       "FROM customers WHERE COALESCE(industry,'') NOT IN (?,?,?) ORDER BY id DESC"),
                        kFocus};
  // The industry tree twice: as the start draws it, every group closed, and with every
  // root and category open (each open group's rows are made by the rebuild).
  for (const bool open : {false, true}) {
    const std::string what = open ? "tree_industry_open_rebuild" : "tree_industry_rebuild";
    tree.collapseAll();
    industry_and_wait(ctl);
    if (open) {
      for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        QTreeWidgetItem* root = tree.topLevelItem(i);
        root->setExpanded(true);
        for (int j = 0; j < root->childCount(); ++j) root->child(j)->setExpanded(true);
      }
      while (ctl.tree_rebuild_pending()) QCoreApplication::processEvents(QEventLoop::AllEvents);
      industry_and_wait(ctl);
    }
    const int industry_items = count_items(tree);
    paired(what, [&] { industry_and_wait(ctl); }, ind_sqls, industry_items);
    // The GUI thread's part of the industry tree: drawing what the read handed over (the
    // first slice of the open groups' rows), and apart from it the longest of the later
    // turns of the event loop that make the rest and delete the last tree's rows.
    std::vector<double> fills, later;
    for (int i = 0; i < runs; ++i) {
      IndustryTreeBuild build = build_industry_tree(kFocus, (*MATRIX_DICT())["industries"], QString(), tab, show,
                                                    QStringLiteral("家居"));
      QElapsedTimer t;
      t.start();
      ctl._apply_matrix_tree(std::move(build));
      fills.push_back(t.nsecsElapsed() / 1e6);
      double longest = 0;
      while (ctl.tree_rebuild_pending()) {
        t.restart();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        longest = std::max(longest, t.nsecsElapsed() / 1e6);
      }
      later.push_back(longest);
    }
    std::sort(fills.begin(), fills.end());
    std::sort(later.begin(), later.end());
    const std::string part = open ? "tree_industry_open_" : "tree_industry_";
    bench::figure((part + "model_fill_" + k + "_ms").c_str(), fills[fills.size() / 2], "ms");
    bench::figure((part + "fill_later_turn_longest_" + k + "_ms").c_str(), later[later.size() / 2], "ms");
  }
  tree.clear();

  if (n >= 100000) {
    bench::figure("tree_page_cache_setting", DB_POOL_CACHE_KIB, "KiB");

    // Three more threads keep a pooled connection open after one full read each.
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    int ready = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
      threads.emplace_back([&] {
        {
          auto c = get_connection();
          DbCursor cur2 = c->execute(kProjectSql);
          cur2.fetchall();
        }
        std::unique_lock<std::mutex> l(m);
        ++ready;
        cv.notify_all();
        cv.wait(l, [&] { return release; });
        _db_pool_close_thread();
      });
    {
      std::unique_lock<std::mutex> l(m);
      cv.wait(l, [&] { return ready == 3; });
    }
    bench::figure(("tree_rss_4_connections_" + k).c_str(), rss_mb(), "MB");
    {
      std::lock_guard<std::mutex> l(m);
      release = true;
    }
    cv.notify_all();
    for (auto& t : threads) t.join();
  }
  _reset_dictionaries();
}

void BM_CustomerTree(benchmark::State& state) {
  for (auto _ : state) run_size(int(state.range(0)));
}
BENCHMARK(BM_CustomerTree)->Arg(10000)->Arg(50000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Linear in customers: the cost of one customer at 100,000 against that at 10,000.
  if (rebuild_per_customer.count(10000) && rebuild_per_customer.count(100000))
    vm::bench::figure("tree_project_rebuild_100k_vs_10k_per_customer",
                      rebuild_per_customer[100000] / rebuild_per_customer[10000], "x");
  benchmark::Shutdown();
  return 0;
}
