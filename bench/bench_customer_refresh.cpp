// The common refresh of one customer at 10,000, 50,000 and 100,000 customers as wide as
// stored ones. The project tree's rows are read by a pooled job, so the GUI thread's part
// is the refresh's own reads and labels and, when the rows arrive, the drawing: timed
// here as the longest gap between two timeouts of a 0 ms timer while a tab click, a pin
// and a field save run and their tree is drawn.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QButtonGroup>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <functional>

#include "bench_records_db.h"
#include "core/config_store.h"
#include "customers/customer_refresh.h"
#include "customers/customer_tree_controller.h"
#include "customers/profile_panel.h"
#include "db/write_lock.h"
#include "records/customer_record.h"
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
  bench::widen_customers(c);
}

// The GUI thread's longest stall, in milliseconds, while `act` runs on it and the tree
// it asked for is drawn: the longest gap between two timeouts of a 0 ms timer (the time
// of `act` itself counts as one).
double longest_gap_ms(CustomerTreeController& ctl, const std::function<void()>& act) {
  QElapsedTimer clock;
  clock.start();
  qint64 last = 0, longest = 0;
  QTimer timer;
  timer.setInterval(0);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    longest = std::max(longest, now - last);
    last = now;
  });
  timer.start();
  QCoreApplication::processEvents();
  last = clock.nsecsElapsed();
  act();
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  } while (ctl.tree_rebuild_pending());
  QCoreApplication::processEvents();
  timer.stop();
  return double(std::max(longest, clock.nsecsElapsed() - last)) / 1e6;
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
  const auto drawn = [&ctl] {
    while (ctl.tree_rebuild_pending()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  };
  const double rebuild = bench::median_us(runs, [&](int) {
    ctl.refresh_customer_tree();
    drawn();
  });
  const double full = bench::median_us(runs, [&](int) {
    refresh._refresh_all_ui(cid);
    drawn();
  });
  benchmark::DoNotOptimize(renders);
  bench::figure(("refresh_all_ui_" + k + "_ms").c_str(), full / 1000.0, "ms");
  bench::figure(("refresh_all_ui_" + k + "_vs_rebuild").c_str(), full / rebuild, "x");

  // What a user's click leaves the GUI thread to do, worst of a few rounds each.
  const auto worst = [&](const std::function<void()>& act) {
    double w = 0;
    for (int i = 0; i < 5; ++i) w = std::max(w, longest_gap_ms(ctl, act));
    return w;
  };
  const double tab_click = worst([&] {
    tab = tab == QLatin1String("all") ? QStringLiteral("pin") : QStringLiteral("all");
    ctl.refresh_customer_tree();
  });
  // The pin and the field save as a user does them: in the tab of all customers.
  tab = QStringLiteral("all");
  ctl.refresh_customer_tree();
  drawn();
  const double pin = worst([&] {
    {
      WriteGuard guard;
      auto conn = get_connection();
      conn->execute(QStringLiteral("UPDATE customers SET is_pinned = 1 - COALESCE(is_pinned, 0) WHERE id = ?"), {cid});
      conn->commit();
      conn->close();
    }
    refresh._refresh_all_ui(cid);
  });
  int saves = 0;
  const double field_save = worst([&] {
    {
      WriteGuard guard;
      auto conn = get_connection();
      DbCursor cur2 = conn->cursor();
      update_customer(cur2, cid, {{QStringLiteral("note"), QStringLiteral("备注 %1").arg(++saves)}});
      conn->commit();
      conn->close();
    }
    refresh._refresh_all_ui(cid);
  });
  bench::figure(("gui_longest_gap_tab_click_" + k + "_ms").c_str(), tab_click, "ms");
  bench::figure(("gui_longest_gap_pin_" + k + "_ms").c_str(), pin, "ms");
  bench::figure(("gui_longest_gap_field_save_" + k + "_ms").c_str(), field_save, "ms");
  _reset_dictionaries();
}

void BM_CustomerRefresh(benchmark::State& state) {
  for (auto _ : state) run_size(int(state.range(0)));
}
BENCHMARK(BM_CustomerRefresh)->Arg(10000)->Arg(50000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
