// Start-up time of the real program: from process start to the main window shown
// (offscreen, consent and edition preset, empty working folder).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

QString program_path() {
  const QByteArray env = qgetenv("VM_APP_BINARY");
  if (!env.isEmpty()) return QString::fromLocal8Bit(env);
  // bench/bench_startup sits one folder below the program.
  const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  return QFileInfo(self).absolutePath() + QStringLiteral("/../velmoran");
}

// Seconds from start to the "shown" line, or a negative value on failure.
double one_start() {
  QTemporaryDir tmp;
  QDir(tmp.path()).mkpath("appdata/VelMoran/config");
  QDir(tmp.path()).mkpath("rt");
  QFile::setPermissions(tmp.path() + "/rt", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QFile cfg(tmp.path() + "/appdata/VelMoran/config/config.json");
  if (!cfg.open(QIODevice::WriteOnly)) return -1;
  cfg.write(R"({"legal_accepted_v1": true, "view_mode": "industry", "deepseek_api_key": "a", "zhipu_api_key": "b"})");
  cfg.close();
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("APPDATA", tmp.path() + "/appdata");
  env.insert("XDG_RUNTIME_DIR", tmp.path() + "/rt");
  env.insert("XDG_CONFIG_HOME", tmp.path() + "/xdg");
  env.insert("QT_QPA_PLATFORM", "offscreen");
  p.setProcessEnvironment(env);
  QElapsedTimer t;
  t.start();
  p.start(program_path(), {});
  if (!p.waitForStarted(10000)) return -1;
  QByteArray out;
  double shown = -1;
  while (t.elapsed() < 60000 && p.state() == QProcess::Running) {
    p.waitForReadyRead(50);
    out += p.readAllStandardOutput();
    if (out.contains("主界面已显示")) {
      shown = static_cast<double>(t.nsecsElapsed()) / 1e9;
      break;
    }
  }
  p.terminate();
  p.waitForFinished(15000);
  return shown;
}

std::vector<double> g_empty;

void BM_StartupToShownWindow_Empty(benchmark::State& state) {
  for (auto _ : state) {
    const double s = one_start();
    if (s < 0) {
      state.SkipWithError("the program did not show its window");
      return;
    }
    g_empty.push_back(s);
    state.SetIterationTime(s);
  }
}
BENCHMARK(BM_StartupToShownWindow_Empty)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

void report(const char* name, std::vector<double> v) {
  if (v.empty()) return;
  std::sort(v.begin(), v.end());
  char line[200];
  std::snprintf(line, sizeof line, "FIGURE %s: %.3f s\n", name, v[v.size() / 2]);
  std::fputs(line, stdout);
  if (const char* path = std::getenv("VM_BENCH_SUMMARY"))
    if (FILE* f = std::fopen(path, "a")) {
      std::fputs(line + 7, f);
      std::fclose(f);
    }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  report("startup_to_window_empty_median", g_empty);
  return 0;
}
