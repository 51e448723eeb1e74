// Uploading material, each figure beside its floor in the same run: the plan of 10 new
// files (one of 200 MB) against 50 stored materials of 10 MB, against MD5 of the same
// bytes read in 1 MiB chunks; the GUI thread's longest pause while the upload's checks
// run, seen by a repeating timer; one row redrawn in a tree of 1,000 rows against one
// walk over the tree.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <memory>

#include "ammo/ammo_snapshot.h"
#include "ammo/ammo_window.h"
#include "ammo/source_tree.h"
#include "ammo/upload_plan.h"
#include "bench_common.h"
#include "core/log.h"

namespace vm {
namespace {

QTemporaryDir* g_dir = nullptr;
QString file(const QString& name) { return g_dir->path() + QLatin1Char('/') + name; }

// A file of `size` bytes, mostly holes, with a few bytes that make it unique.
void make_file(const QString& path, qint64 size, int seed) {
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(QByteArray::number(seed));
  f.resize(size);
}

QList<SourceEntry> g_materials;
QStringList g_new, g_all;

void md5_floor() {
  QByteArray chunk;
  for (const QString& p : std::as_const(g_all)) {
    QFile f(p);
    f.open(QIODevice::ReadOnly);
    QCryptographicHash md5(QCryptographicHash::Md5);
    while (!(chunk = f.read(qint64(1) << 20)).isEmpty()) md5.addData(chunk);
    benchmark::DoNotOptimize(md5.result());
  }
}

void BM_UploadPlan(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(build_upload_plan(g_new, g_materials));
}
BENCHMARK(BM_UploadPlan)->Unit(benchmark::kMillisecond)->Iterations(1);

// The longest gap between ticks of a 5 ms timer while the upload's checks run.
double longest_gui_pause_ms(AmmoWindow& win) {
  win._src_paths = g_materials;
  win.choose_files = [](QWidget*) { return g_new; };
  QElapsedTimer clock;
  double longest = 0, last = 0;
  QTimer tick;
  tick.setInterval(5);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const double now = double(clock.nsecsElapsed()) / 1e6;
    longest = std::max(longest, now - last);
    last = now;
    if (QWidget* modal = QApplication::activeModalWidget()) qobject_cast<QDialog*>(modal)->reject();
  });
  clock.start();
  tick.start();
  win._on_upload_clicked();
  while (win.upload_checking()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  tick.stop();
  return longest;
}

}  // namespace
}  // namespace vm

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  vm::g_dir = &dir;
  vm::set_log_sink([](const QString&) {});
  vm::install_ammo_library(std::make_shared<const vm::ojson>(vm::ojson::object()));
  for (int i = 0; i < 50; ++i) {
    const QString p = vm::file(QStringLiteral("stored%1.pdf").arg(i));
    vm::make_file(p, qint64(10) << 20, i);
    vm::g_materials << vm::SourceEntry{QStringLiteral("src-%1").arg(i), QStringLiteral("stored%1.pdf").arg(i), p, {}, {}};
    vm::g_all << p;
  }
  for (int i = 0; i < 10; ++i) {
    const QString p = vm::file(QStringLiteral("new%1.pdf").arg(i));
    vm::make_file(p, i == 0 ? qint64(200) << 20 : qint64(1) << 20, 1000 + i);
    vm::g_new << p;
    vm::g_all << p;
  }

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const auto plan = vm::bench::paired_ms([] { benchmark::DoNotOptimize(vm::build_upload_plan(vm::g_new, vm::g_materials)); },
                                         [] { vm::md5_floor(); }, 3);
  vm::AmmoWindow win;
  const double pause = vm::longest_gui_pause_ms(win);

  // 1,000 rows under the in-flight node; the last one redrawn, as the queue does.
  QStringList paths;
  for (int i = 0; i < 1000; ++i) paths << QStringLiteral("/u/material%1.pdf").arg(i);
  win._src_paths.clear();
  win.list_src->clear();
  win._merge_source_paths(paths);
  win._src_status.insert(999, QStringLiteral("running"));
  const auto row = vm::bench::paired_ms(
      [&] {
        for (int i = 0; i < 200; ++i) win._update_src_item_display(999);
      },
      [&] {
        for (int i = 0; i < 200; ++i) benchmark::DoNotOptimize(vm::iter_rows(win.list_src));
      },
      15);

  std::printf("upload plan %.1f ms, MD5 floor %.1f ms; longest GUI pause %.1f ms; row redraw x200 %.2f ms, walk x200 %.2f ms\n",
              plan.figure_ms, plan.floor_ms, pause, row.figure_ms, row.floor_ms);
  vm::bench::figure("upload_plan_vs_md5_floor", plan.ratio, "x");
  vm::bench::figure("upload_checks_longest_gui_pause", pause, "ms");
  vm::bench::figure("update_src_item_display_1k_rows_vs_walk", row.ratio, "x");
  return 0;
}
