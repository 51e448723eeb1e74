// The material window's tree at 1,000 materials under 40 shows with four focus industries:
// the redraw from the library beside its floor (as many tree items made with their texts
// alone, in the same shape), and one search keystroke beside a walk over every item that
// reads each text, each figure and its floor timed in alternating rounds of one run. The labels name the material's type, so a search word
// taken from a type hides part of the rows.
#include <QApplication>
#include <QTreeWidget>

#include "ammo/ammo_snapshot.h"
#include "ammo/ammo_window.h"
#include "ammo/source_tree.h"
#include "bench_common.h"
#include "core/config_store.h"

namespace {

using namespace vm;

const char* const kIndustries[] = {"机械", "汽配", "化工", "纺织", "电子", "通用"};

ojson library() {
  ojson lib = {{"exhibitions", ojson::object()}};
  for (int i = 0; i < 1000; ++i) {
    const std::string ex = "2026越南国际展" + std::to_string(i % 40);
    ojson& rec = lib["exhibitions"][ex];
    const std::string sid = "src" + std::to_string(i);
    static const char* const kTypes[] = {" 展商名录.xlsx", " 展位图.png", " 价格表.xlsx", " 招展函.pdf"};
    ojson src = {{"title", "素材" + std::to_string(i) + kTypes[i % 4]}, {"path", "/files/" + sid}, {"blocks", ojson::array()}};
    for (int b = 0; b < 5; ++b) {
      const std::string bid = sid + "-" + std::to_string(b);
      src["blocks"].push_back(bid);
      rec["blocks"][bid] = {{"industry", kIndustries[(i + (b == 4 ? 1 : 0)) % 6]},
                            {"content", "越南胡志明市 2026年3月 采购商 " + std::to_string(b) + " 家"},
                            {"dimension", "买家"}};
    }
    rec["sources"][sid] = src;
  }
  return lib;
}

struct Shape {
  int depth;
  QString text;
};

void BM_AmmoTree(benchmark::State& state) {
  CONFIG.set("focus_industries", ojson::array({"机械", "汽配", "化工", "纺织"}));
  ojson sched = ojson::object();
  for (int k = 0; k < 40; ++k) sched["2026越南国际展" + std::to_string(k)] = "2026." + std::to_string(k % 12 + 1) + ".5-8";
  CONFIG.set("exhibition_schedules", sched);
  install_ammo_library(std::make_shared<const ojson>(library()));
  AmmoWindow win;
  double rebuild = 0, floor = 0, rebuild_ratio = 0, search = 0, walk = 0, search_ratio = 0, hidden_only = 0, changed = 0;
  for (auto _ : state) {
    // The same shape again, texts alone.
    win._restore_sources_from_lib();
    std::vector<Shape> shape;
    for (QTreeWidgetItem* it : iter_rows(win.list_src)) {
      int d = 0;
      for (QTreeWidgetItem* p = it->parent(); p; p = p->parent()) ++d;
      shape.push_back({d, it->text(0)});
    }
    QTreeWidget plain;
    // Each redraw beside the floor, in turns.
    const bench::Paired redraw = bench::paired_ms(
        [&] { win._restore_sources_from_lib(); },
        [&] {
          plain.clear();
          QList<QTreeWidgetItem*> top;
          QTreeWidgetItem* level[3] = {nullptr, nullptr, nullptr};
          for (const Shape& s : shape) {
            auto* it = new QTreeWidgetItem(QStringList{s.text});
            if (s.depth == 0) top << it; else level[s.depth - 1]->addChild(it);
            level[s.depth] = it;
          }
          plain.addTopLevelItems(top);
        },
        15);
    rebuild = redraw.figure_ms;
    floor = redraw.floor_ms;
    rebuild_ratio = redraw.ratio;
    int n = 0;
    qsizetype chars = 0;
    // Typing one more character and taking it back: "展" keeps three material types, "展商"
    // one, so each keystroke hides or shows about half the rows. Each keystroke beside
    // the walk, in turns.
    const bench::Paired keys = bench::paired_ms(
        [&] { win._on_src_search(++n % 2 ? QStringLiteral("展商") : QStringLiteral("展")); },
        [&] {
          for (QTreeWidgetItem* it : iter_rows(win.list_src)) chars += it->text(0).size();
        },
        31);
    benchmark::DoNotOptimize(chars);
    search = keys.figure_ms;
    walk = keys.floor_ms;
    search_ratio = keys.ratio;
    // What no search through this view can skip: the rows whose state the keystroke
    // changes, hidden and shown straight through the view with nothing read.
    win._on_src_search(QStringLiteral("展"));
    std::vector<bool> shown_wide;
    for (QTreeWidgetItem* it : iter_rows(win.list_src)) shown_wide.push_back(!it->isHidden());
    win._on_src_search(QStringLiteral("展商"));
    std::vector<std::pair<QModelIndex, int>> changing;
    std::size_t k = 0;
    for (QTreeWidgetItem* it : iter_rows(win.list_src)) {
      if (shown_wide[k++] == it->isHidden()) {
        const QModelIndex i = win.list_src->indexFromItem(it);
        changing.push_back({i.parent(), i.row()});
      }
    }
    bool hide = false;
    hidden_only = bench::median_ms(
        [&] {
          for (const auto& [parent, row] : changing) win.list_src->setRowHidden(row, parent, hide);
          hide = !hide;
        },
        31);
    changed = double(changing.size());
    state.counters["items"] = double(shape.size());
  }
  bench::figure("ammo_tree_rebuild_1000_ms", rebuild, "ms");
  bench::figure("ammo_tree_items_floor_1000_ms", floor, "ms");
  bench::figure("ammo_tree_rebuild_vs_floor", rebuild_ratio, "x");
  bench::figure("ammo_tree_search_keystroke_ms", search, "ms");
  bench::figure("ammo_tree_walk_texts_ms", walk, "ms");
  bench::figure("ammo_tree_search_vs_walk", search_ratio, "x");
  std::printf("rows a keystroke hides or shows: %.0f; doing only that through the view: %.3f ms (%.2f x the walk)\n",
              changed, hidden_only, hidden_only / walk);
}
BENCHMARK(BM_AmmoTree)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
