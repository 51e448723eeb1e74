// The common refresh of one customer at 10,000 and 50,000 customers, beside the tree
// rebuild alone in the same run: the refresh adds two single-row reads, the title and
// labels, the profile card and a (recorded) chat render to the rebuild.
#include <QApplication>
#include <QButtonGroup>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "bench_records_db.h"
#include "core/config_store.h"
#include "customers/customer_refresh.h"
#include "customers/customer_tree_controller.h"
#include "customers/profile_panel.h"
#include "exhibitions/dictionaries.h"
#include "widgets/auto_fit_label.h"

namespace {

using namespace vm;

const int kLines = 30;
QString line_name(int k) { return QStringLiteral("产品线%1").arg(k); }

void fill(DbConnection& c, int n) {
  std::vector<DbParams> rows;
  rows.reserve(n);
  for (int i = 0; i < n; ++i)
    rows.push_back({bench::sample_name(i), bench::sample_company(i), bench::sample_full_name(i), line_name(i % kLines),
                    i % 20 == 0 ? 1 : 0, i % 3 ? "跟进中" : "待破冰", "温"});
  c.executemany(QStringLiteral("INSERT INTO customers (name, company, full_name, product_line, is_pinned, status, "
                               "temperature) VALUES (?,?,?,?,?,?,?)"),
                rows);
  c.commit();
}

void run_size(int n) {
  bench::BenchFolder folder(0);
  {
    auto c = get_connection();
    fill(c->raw(), n);
  }
  ojson cats = ojson::object();
  for (int k = 0; k < kLines; ++k) cats[line_name(k).toStdString()] = ojson::array();
  set_INDUSTRY_DICT(ojson{{"categories", cats}});
  CONFIG.set("view_mode", "project");

  QWidget window;
  QTreeWidget tree;
  QString tab = QStringLiteral("all");
  CustomerId cur = NO_CUSTOMER;
  CustomerTreeController ctl(&tree, &tab, &cur);
  QLabel title, time_card;
  QButtonGroup modes;
  QPushButton customer_btn, intel_btn;
  customer_btn.setCheckable(true);
  intel_btn.setCheckable(true);
  modes.addButton(&customer_btn, 0);
  modes.addButton(&intel_btn, 1);
  customer_btn.setChecked(true);
  QFrame next_bar;
  std::vector<std::unique_ptr<AutoFitLabel>> owned;
  QHash<QString, AutoFitLabel*> labels;
  for (const char* k : {"name", "full_name", "product_line", "phone", "grade", "temperature", "role", "focus",
                        "registration", "note", "status", "time_window"}) {
    owned.push_back(std::make_unique<AutoFitLabel>());
    labels.insert(QString::fromLatin1(k), owned.back().get());
  }
  ProfilePanel panel(&window, cur, labels, &title, &time_card);
  CustomerRefreshController refresh(cur, labels, {&title, &modes, &next_bar});
  int renders = 0;
  refresh.hooks._refresh_tree_by_mode = [&](const QString& f) { ctl.refresh_customer_tree(f); };
  refresh.hooks._update_profile_panel_ui = [&](const QVariantList& row) { panel._update_profile_panel_ui(row); };
  refresh.hooks._render_customer_chat_area = [&](qint64, const QString&) { ++renders; };
  refresh.hooks._highlight_current_customer_in_tree = [&] { ctl._highlight_current_customer_in_tree(); };

  const qint64 cid = n / 2;
  const int runs = 7;
  const std::string k = std::to_string(n / 1000) + "k";
  cur = cid;
  const double rebuild = bench::median_us(runs, [&](int) { ctl.refresh_customer_tree(); });
  const double full = bench::median_us(runs, [&](int) { refresh._refresh_all_ui(cid); });
  benchmark::DoNotOptimize(renders);
  bench::figure(("refresh_all_ui_" + k + "_ms").c_str(), full / 1000.0, "ms");
  bench::figure(("refresh_all_ui_" + k + "_vs_rebuild").c_str(), full / rebuild, "x");
  _reset_dictionaries();
}

void BM_CustomerRefresh(benchmark::State& state) {
  for (auto _ : state) run_size(int(state.range(0)));
}
BENCHMARK(BM_CustomerRefresh)->Arg(10000)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
