// The material window's tree at 1,000 materials under 40 shows with four focus industries:
// the redraw from the library beside its floor (as many tree items made with their texts
// alone, in the same shape), and one search keystroke beside a walk over every item that
// reads each text, each figure and its floor timed in alternating rounds of one run. The labels name the material's type, so a search word
// taken from a type hides part of the rows.
//
// And the clicks that change the library at 20,000 facts under 50 shows: a move to the
// working show and a deletion, each timed on the GUI thread from the click (the question's
// "确定" for the deletion) to the end of the turn after it, with the thread's processor
// time and its waits, beside the redraw of a library changed without naming the shows it
// touched (every show laid out again, as either click was drawn before) and the same
// change saved where it is made, as the window paid it before; beside the redraw, the
// same library drawn again and its layout made again while warm.
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "ammo/ammo_snapshot.h"
#include "ammo/ammo_store.h"
#include "ammo/ammo_window.h"
#include "ammo/source_removal.h"
#include "ammo/source_tree.h"
#include "ammo/source_tree_plan.h"
#include "bench_ammo_library.h"
#include "bench_common.h"
#include "bench_records_db.h"
#include "core/config_store.h"
#include "widgets/msg_box.h"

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

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// What the calling thread spent: its processor time, the times it waited (for a lock, a
// page) and the times it was put aside for another thread.
struct ThreadUse {
  double cpu_ms = 0, waits = 0, preempted = 0;
  static ThreadUse now() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    rusage ru{};
    getrusage(RUSAGE_THREAD, &ru);
    return {double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6, double(ru.ru_nvcsw), double(ru.ru_nivcsw)};
  }
  ThreadUse operator-(const ThreadUse& o) const { return {cpu_ms - o.cpu_ms, waits - o.waits, preempted - o.preempted}; }
};
struct Uses {
  std::vector<double> cpu_ms, waits, preempted;
  void add(const ThreadUse& u) {
    cpu_ms.push_back(u.cpu_ms);
    waits.push_back(u.waits);
    preempted.push_back(u.preempted);
  }
};

void BM_AmmoClicks20k(benchmark::State& state) {
  bench::BenchFolder folder(1);
  CONFIG.set("focus_industries", ojson::array());
  CONFIG.set("exhibition_schedules", ojson::object());
  CONFIG.set("view_mode", "industry");
  const ojson lib = bench::ammo_library_of(20000);
  install_ammo_library(std::make_shared<const ojson>(lib));
  if (save_ammo_library(lib) != AmmoSave::Saved) std::fprintf(stderr, "the library could not be stored\n");
  QWidget main;
  AmmoWindowOps ops;
  ops.current_customer_id = [] { return std::optional<qint64>(1); };
  ops._refresh_ammo_list = [](const QString&, std::optional<qint64>) {};
  ops._refresh_next_bar = [](qint64) {};
  ops.show_toast = [](const QString&) {};
  AmmoWindow win(&main, ops);
  const std::string home = bench::ammo_show(0), away = bench::ammo_show(1);
  // Titles repeat from show to show: a material is found by its id.
  const auto place = [&win](const QString& id) {
    for (int i = 0; i < win._src_paths.size(); ++i)
      if (win._src_paths[i].id == id) return i;
    return -1;
  };
  // The question of a deletion answered at once; the click's time starts there.
  std::chrono::steady_clock::time_point answered;
  ThreadUse answered_use;
  QTimer answer;
  answer.setInterval(0);
  QObject::connect(&answer, &QTimer::timeout, [&answered, &answered_use] {
    if (auto* box = qobject_cast<MsgBox*>(QApplication::activeModalWidget())) {
      answered = std::chrono::steady_clock::now();
      answered_use = ThreadUse::now();
      box->btn_ok->click();
    }
  });
  answer.start();

  std::vector<double> move, remove, redraw, saved_here, redraw_same, layout_warm;
  Uses move_use, remove_use;
  for (auto _ : state) {
    for (int round = 0; round < 11; ++round) {
      // Filed under the other show and back, the working show following it.
      const std::string from = round % 2 ? home : away, to = round % 2 ? away : home;
      CONFIG.set("current_exhibition", to);
      win._restore_sources_from_lib();
      wait_for_ammo_saves();
      // Each click is timed up to the end of the turn after it, where the window idles and
      // what the click left for later starts.
      auto t0 = std::chrono::steady_clock::now();
      ThreadUse u0 = ThreadUse::now();
      win._move_source_to_current(place(QStringLiteral("src-100")));
      QCoreApplication::sendPostedEvents();
      move.push_back(ms_since(t0));
      move_use.add(ThreadUse::now() - u0);
      wait_for_ammo_saves();

      // The redraw of a library just changed: its layout is made again.
      queue_ammo_library_change([round](ojson& l) {
        l["bench_round"] = round;
        return true;
      });
      t0 = std::chrono::steady_clock::now();
      win._restore_sources_from_lib();
      redraw.push_back(ms_since(t0));
      wait_for_ammo_saves();
      // The same library drawn again (its layout kept), and its layout made again while
      // the library is still in the cache: what of the redraw is the walk over a library
      // copied just now.
      t0 = std::chrono::steady_clock::now();
      win._restore_sources_from_lib();
      redraw_same.push_back(ms_since(t0));
      {
        const AmmoLibrary now = load_ammo_library();
        const SourceTreeSettings settings = SourceTreeSettings::from_config();
        t0 = std::chrono::steady_clock::now();
        const SourceTreeLayout again = layout_source_tree(*now, settings, QDate(2026, 5, 1));
        layout_warm.push_back(ms_since(t0));
        benchmark::DoNotOptimize(again);
      }

      // The same move saved where it is made.
      CONFIG.set("current_exhibition", from);
      const QString sid = QStringLiteral("src-100");
      t0 = std::chrono::steady_clock::now();
      update_ammo_library([&](ojson& l) { return move_source(l, sid, QString::fromStdString(to), QString::fromStdString(from)).found; });
      win._restore_sources_from_lib();
      saved_here.push_back(ms_since(t0));
      wait_for_ammo_saves();
      update_ammo_library([&](ojson& l) { return move_source(l, sid, QString::fromStdString(from), QString::fromStdString(to)).found; });

      // A deletion, then the material put back untimed.
      win._restore_sources_from_lib();
      wait_for_ammo_saves();
      win._delete_source(place(QStringLiteral("src-1")));
      QCoreApplication::sendPostedEvents();
      remove.push_back(ms_since(answered));
      remove_use.add(ThreadUse::now() - answered_use);
      wait_for_ammo_saves();
      update_ammo_library([&](ojson& l) {
        ojson& ex = l["exhibitions"][home];
        ex["sources"]["src-1"] = lib["exhibitions"][home]["sources"]["src-1"];
        for (const ojson& bid : lib["exhibitions"][home]["sources"]["src-1"]["blocks"])
          ex["blocks"][bid.get<std::string>()] = lib["exhibitions"][home]["blocks"][bid.get<std::string>()];
        return true;
      });
    }
  }
  answer.stop();
  state.counters["items"] = double(win._src_paths.size());
  bench::figure("ammo_move_gui_share_20k_ms", median(move), "ms");
  bench::figure("ammo_delete_gui_share_20k_ms", median(remove), "ms");
  bench::figure("ammo_tree_redraw_changed_20k_ms", median(redraw), "ms");
  bench::figure("ammo_move_gui_share_vs_redraw_20k", median(move) / median(redraw), "x");
  bench::figure("ammo_tree_redraw_same_20k_ms", median(redraw_same), "ms");
  bench::figure("ammo_tree_layout_warm_20k_ms", median(layout_warm), "ms");
  bench::figure("ammo_move_saved_on_gui_thread_20k_ms", median(saved_here), "ms");
  bench::figure("ammo_move_gui_cpu_20k_ms", median(move_use.cpu_ms), "ms");
  bench::figure("ammo_delete_gui_cpu_20k_ms", median(remove_use.cpu_ms), "ms");
  std::printf("GUI thread in a click (median): move %.0f waits, %.0f times put aside; deletion %.0f waits, %.0f put aside\n",
              median(move_use.waits), median(move_use.preempted), median(remove_use.waits), median(remove_use.preempted));
  install_ammo_library(nullptr);
}
BENCHMARK(BM_AmmoClicks20k)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
