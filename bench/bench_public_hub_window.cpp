// The directory window's list read: a keyword reload at 100,000 companies beside its
// floor (the listing plus one read of the page's full records on one connection) and
// beside the per-row way (a connection and a look-up for each of the 300 rows); and filter
// clicks at 1,000,000 companies: the time from the click to the drawn first page beside
// the bare reads of that page, the time to the drawn count, and the longest stretch the
// GUI thread spends on any one event meanwhile, on a file with the filter columns'
// indexes and on one without them.
#include <sqlcipher/sqlite3.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <cstdlib>
#include <string>

#include "bench_common.h"
#include "bench_hub_data.h"
#include "public_hub/hub_detail.h"
#include "public_hub/hub_listing.h"
#include "public_hub/hub_page.h"
#include "public_hub/hub_window.h"

using namespace vm;
using namespace vm::hub_db;

namespace {

const QString KEYWORD = QStringLiteral("机器人");

ListQuery keyword_query() {
  ListQuery q;
  q.keyword = KEYWORD;
  q.limit = 300;
  return q;
}

// Runs the event loop until the window has drawn its newest list read and its count.
void wait_drawn(hub::PublicHubWindow& w) {
  while (w.reload_pending()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QStringList names_of(const ListResult& r) {
  QStringList names;
  for (const Record& row : r.rows) names << _display_name(row);
  return names;
}

// The application that times each event it hands out on the GUI thread, and notes when
// the window it watches has painted itself.
class TimedApp : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    if (depth_++ > 0) {
      const bool r = QApplication::notify(receiver, event);
      --depth_;
      return r;
    }
    const QEvent::Type type = event->type();
    QElapsedTimer t;
    t.start();
    const double cpu = bench::thread_ms();
    const bool r = QApplication::notify(receiver, event);
    --depth_;
    longest_ms = std::max(longest_ms, double(t.nsecsElapsed()) / 1e6);
    longest_cpu_ms = std::max(longest_cpu_ms, bench::thread_ms() - cpu);
    if (receiver == watched && type == QEvent::UpdateRequest) ++paints;
    return r;
  }
  double longest_ms = 0, longest_cpu_ms = 0;
  QObject* watched = nullptr;
  int paints = 0;

 private:
  int depth_ = 0;
};

QPushButton* panel_button(hub::PublicHubWindow& w, const QString& text) {
  for (QPushButton* b : w.filter_box->findChildren<QPushButton*>())
    if (b->parent() && b->text() == text) return b;
  std::abort();
}

// One click of a panel button: the time to the first page drawn and painted, to the
// drawn count, and the GUI thread's longest stretch on one event (the click's own handler
// included).
struct Click {
  double page_ms = 0, count_ms = 0, gui_ms = 0, gui_cpu_ms = 0;
};
Click click(TimedApp& app, hub::PublicHubWindow& w, const QString& text) {
  QPushButton* target = panel_button(w, text);
  Click c;
  QElapsedTimer t;
  int paints_before = -1;
  const QMetaObject::Connection on_page =
      QObject::connect(&w, &hub::PublicHubWindow::page_drawn, [&] { paints_before = app.paints; });
  app.watched = &w;
  app.longest_ms = app.longest_cpu_ms = 0;
  t.start();
  c.gui_cpu_ms = bench::thread_ms_of([&] { target->click(); });
  c.gui_ms = double(t.nsecsElapsed()) / 1e6;
  while (paints_before < 0 || app.paints == paints_before) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  c.page_ms = double(t.nsecsElapsed()) / 1e6;
  wait_drawn(w);
  c.count_ms = double(t.nsecsElapsed()) / 1e6;
  c.gui_ms = std::max(c.gui_ms, app.longest_ms);
  c.gui_cpu_ms = std::max(c.gui_cpu_ms, app.longest_cpu_ms);
  QObject::disconnect(on_page);
  return c;
}

// The least a first page of makers costs: its rows stepped in name order through the
// name index with the two stored identity texts that read as "厂家", then the full
// records of its 300 names.
void maker_page_floor() {
  auto conn = _connect();
  const QByteArray sql = QStringLiteral("SELECT %1 FROM master_companies WHERE +identity_type IN ('生产厂家', '制造商') "
                                        "ORDER BY company_name LIMIT 300")
                             .arg(_LIST_COLS.join(QStringLiteral(", ")))
                             .toUtf8();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(conn->handle(), sql.constData(), -1, &st, nullptr);
  QStringList names;
  while (sqlite3_step(st) == SQLITE_ROW)
    names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), sqlite3_column_bytes(st, 0));
  sqlite3_finalize(st);
  conn->close();
  benchmark::DoNotOptimize(get_companies(names));
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}
double spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v.back() - v.front();
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  TimedApp app(argc, argv);
  benchmark::Initialize(&argc, argv);

  set_db_path(bench::hub_data_file(100000));
  {
    hub::PublicHubWindow w;
    wait_drawn(w);
    w.ed_search->setText(KEYWORD);
    const auto reload = [&] {
      w._reload();
      wait_drawn(w);
    };
    const auto floor = [] {
      const ListResult r = list_companies(keyword_query());
      benchmark::DoNotOptimize(get_companies(names_of(r)));
    };
    const auto per_row = [] {
      const ListResult r = list_companies(keyword_query());
      for (const QString& n : names_of(r)) benchmark::DoNotOptimize(get_company(n));
    };
    reload();
    const bench::Paired p = bench::paired_ms(reload, floor, 15);
    const bench::Paired old = bench::paired_ms(per_row, floor, 7);
    std::printf("reload with a keyword at 100000 companies (%d rows): %.1f ms, floor %.1f ms, per-row look-ups %.1f ms\n",
                w.lst->count(), p.figure_ms, p.floor_ms, old.figure_ms);
    bench::figure("hub_window_reload_100k_keyword_ms", p.figure_ms, "ms");
    bench::figure("hub_window_reload_100k_keyword_vs_floor", p.ratio, "x");
    bench::figure("hub_window_reload_100k_per_row_lookups_vs_floor", old.ratio, "x");
  }

  // The identity kind "厂家" chosen (timed, beside the floor in turns) and let go again
  // (untimed); then a province no company is in, chosen and let go the same way.
  const QString MAKER = QStringLiteral("厂家"), EMPTY_PROVINCE = QStringLiteral("北京市");
  std::vector<double> gui, gui_cpu;
  for (const bool bare : {false, true}) {
    set_db_path(bench::hub_data_file(1000000, bare));
    hub::PublicHubWindow w;
    w.show();
    wait_drawn(w);
    std::vector<double> page, count, floor, ratio;
    for (int i = 0; i < (bare ? 3 : 7); ++i) {
      double floor_ms = 0;
      const auto time_floor = [&] {
        QElapsedTimer t;
        t.start();
        maker_page_floor();
        floor_ms = double(t.nsecsElapsed()) / 1e6;
      };
      if (i % 2 == 1) time_floor();
      const Click c = click(app, w, MAKER);
      if (i % 2 == 0) time_floor();
      click(app, w, MAKER);
      page.push_back(c.page_ms);
      count.push_back(c.count_ms);
      floor.push_back(floor_ms);
      ratio.push_back(c.page_ms / floor_ms);
      gui.push_back(c.gui_ms);
      gui_cpu.push_back(c.gui_cpu_ms);
    }
    std::vector<double> empty_page;
    for (int i = 0; i < 3; ++i) {
      const Click c = click(app, w, EMPTY_PROVINCE);
      click(app, w, EMPTY_PROVINCE);  // the breadcrumb lets it go
      empty_page.push_back(c.page_ms);
      gui.push_back(c.gui_ms);
      gui_cpu.push_back(c.gui_cpu_ms);
    }
    const char* file = bare ? "without the filter indexes" : "with the filter indexes";
    std::printf("filter click at 1000000 companies %s: page %.1f ms (spread %.1f, floor %.1f), count %.1f ms; "
                "a province without companies: page %.1f ms\n",
                file, median(page), spread(page), median(floor), median(count), median(empty_page));
    const std::string tail = bare ? "_1m_bare" : "_1m";
    bench::figure(("hub_window_filter_click_to_list" + tail + "_ms").c_str(), median(page), "ms");
    if (!bare) bench::figure("hub_window_filter_click_to_list_1m_vs_floor", median(ratio), "x");
    bench::figure(("hub_window_filter_click_to_count" + tail + "_ms").c_str(), median(count), "ms");
    bench::figure(("hub_window_empty_province_click_to_list" + tail + "_ms").c_str(), median(empty_page), "ms");
  }
  // Of each click, the GUI thread's longest stretch on one event (a paint of the window,
  // mostly): the longest of all clicks and the median click's, in wall time, and the
  // longest in the thread's processor time, which the machine's load does not stretch.
  const double gui_longest = *std::max_element(gui.begin(), gui.end());
  const double gui_cpu_longest = *std::max_element(gui_cpu.begin(), gui_cpu.end());
  std::printf("longest GUI-thread stretch on one event during a click: %.1f ms at most, %.1f ms the median click; "
              "processor time %.1f ms at most\n",
              gui_longest, median(gui), gui_cpu_longest);
  bench::figure("hub_window_filter_click_gui_longest_ms", gui_longest, "ms");
  bench::figure("hub_window_filter_click_gui_longest_median_ms", median(gui), "ms");
  bench::figure("hub_window_filter_click_gui_longest_cpu_ms", gui_cpu_longest, "ms");
  benchmark::Shutdown();
  return 0;
}
