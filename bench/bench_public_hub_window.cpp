// The directory window's list read: a keyword reload at 100,000 companies beside its
// floor (the listing plus one read of the page's full records on one connection) and
// beside the per-row way (a connection and a look-up for each of the 300 rows); and the
// time from a filter click to the drawn list at 1,000,000 companies.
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

// Runs the event loop until the window has drawn its newest list read.
void wait_drawn(hub::PublicHubWindow& w) {
  while (w.reload_pending()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QStringList names_of(const ListResult& r) {
  QStringList names;
  for (const Record& row : r.rows) names << _display_name(row);
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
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

  set_db_path(bench::hub_data_file(1000000));
  {
    hub::PublicHubWindow w;
    wait_drawn(w);
    std::vector<double> times;
    // The identity kind "厂家", chosen and then let go, in turns.
    for (int i = 0; i < 4; ++i) {
      QPushButton* target = nullptr;
      for (QPushButton* b : w.filter_box->findChildren<QPushButton*>())
        if (!target && b->parent() && b->text() == QStringLiteral("厂家")) target = b;
      if (!target) std::abort();
      QElapsedTimer t;
      t.start();
      target->click();
      wait_drawn(w);
      times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    std::printf("filter click to drawn list at 1000000 companies: %.0f ms (median of %zu)\n", times[times.size() / 2],
                times.size());
    bench::figure("hub_window_filter_click_to_list_1m_ms", times[times.size() / 2], "ms");
  }
  benchmark::Shutdown();
  return 0;
}
