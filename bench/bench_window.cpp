// Construction of the main window alone (offscreen, no database work): the top bar,
// the three columns and the chat view, without the event loop that shows it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "window/main_window.h"

namespace {

// Seconds per construction, gathered by the benchmark and read by report() once the runs are over.
std::vector<double> g_build;

void BM_MainWindowConstruction(benchmark::State& state) {
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    auto w = std::make_unique<vm::MainWindow>();
    // Read right after the constructor returns, so tearing the window down is not part of the
    // sample.
    const double s = static_cast<double>(t.nsecsElapsed()) / 1e9;
    state.SetIterationTime(s);
    g_build.push_back(s);
    state.PauseTiming();
    w.reset();
    // Handles events the old window left behind before the next one is built, keeping them out of
    // its time.
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MainWindowConstruction)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void report(const char* name, std::vector<double> v) {
  if (v.empty()) return;
  std::sort(v.begin(), v.end());
  char line[200];
  // With 20 samples this takes index 10, the upper of the two middle values, and turns seconds
  // into milliseconds.
  std::snprintf(line, sizeof line, "FIGURE %s: %.1f ms\n", name, v[v.size() / 2] * 1000.0);
  std::fputs(line, stdout);
  if (const char* path = std::getenv("VM_BENCH_SUMMARY"))
    if (FILE* f = std::fopen(path, "a")) {
      // Skips the seven characters of "FIGURE ", so the summary holds just the name and value.
      std::fputs(line + 7, f);
      std::fclose(f);
    }
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Chromium inside Qt WebEngine refuses to start as root with its sandbox on.
  if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QTemporaryDir tmp;
  qputenv("APPDATA", (tmp.path() + "/appdata").toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (tmp.path() + "/xdg").toLocal8Bit());
  QDir::setCurrent(tmp.path());
  // Qt requires this attribute before the application object exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  report("main_window_construction_median", g_build);
  return 0;
}
