// Start-up time of the real program: from process start to the main window shown
// (offscreen, consent and edition preset), with an empty working folder and with a
// database of 10,000 customers.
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

#include "db/db.h"
#include "db/db_key.h"

namespace {

QString program_path() {
  const QByteArray env = qgetenv("VM_APP_BINARY");
  if (!env.isEmpty()) return QString::fromLocal8Bit(env);
  // bench/bench_startup sits one folder below the program.
  const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  return QFileInfo(self).absolutePath() + QStringLiteral("/../velmoran");
}

// A working folder with consent and edition preset.
void prepare(const QTemporaryDir& tmp) {
  QDir(tmp.path()).mkpath("appdata/VelMoran/config");
  QDir(tmp.path()).mkpath("rt");
  QFile::setPermissions(tmp.path() + "/rt", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QFile cfg(tmp.path() + "/appdata/VelMoran/config/config.json");
  if (!cfg.open(QIODevice::WriteOnly)) return;
  // Keys are set, so the start makes its vendor calls: every service address points at a
  // closed loopback port (9 refuses at once), never at a real host.
  cfg.write(R"({"legal_accepted_v1": true, "view_mode": "industry", "deepseek_api_key": "a", "zhipu_api_key": "b",)"
            R"( "deepseek_api_base": "http://127.0.0.1:9", "zhipu_api_base": "http://127.0.0.1:9",)"
            R"( "deepseek_balance_base": "http://127.0.0.1:9", "network_probe_url": "http://127.0.0.1:9/"})");
}

// Seconds from start to the "shown" line, or a negative value on failure.
double one_start(const QTemporaryDir& tmp) {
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

// Fills the database the program made with `n` customers, under its own key.
bool add_customers(const QTemporaryDir& tmp, int n) {
  const QString root = tmp.path() + "/appdata/VelMoran/";
  QFile id(root + "data/.machine_id");
  if (!id.open(QIODevice::ReadOnly)) return false;
  vm::DbOpenOptions o;
  o.key = vm::derive_db_key(QString::fromUtf8(id.readAll()).trimmed());
  o.create = false;
  try {
    auto db = vm::DbConnection::open(root + "data/velmoran.db", o);
    std::vector<vm::DbParams> rows;
    rows.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
      rows.push_back({QStringLiteral("客户%1").arg(i), QStringLiteral("宁波%1机械有限公司").arg(i),
                      QStringLiteral("工业机械"), QStringLiteral("138%1").arg(10000000 + i),
                      QStringLiteral("2026-12-01 10:00:00")});
    db->executemany(QStringLiteral("INSERT INTO customers (name, company, product_line, phone, created_at) "
                                   "VALUES (?, ?, ?, ?, ?)"),
                    rows);
    db->commit();
    db->close();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "filling the database failed: %s\n", e.what());
    return false;
  }
  return true;
}

std::vector<double> g_empty, g_10k;

void BM_StartupToShownWindow_10kCustomers(benchmark::State& state) {
  QTemporaryDir tmp;
  prepare(tmp);
  // A first start makes the identity and the schema; then the customers go in.
  if (one_start(tmp) < 0 || !add_customers(tmp, 10000)) {
    state.SkipWithError("could not prepare the database");
    return;
  }
  for (auto _ : state) {
    const double s = one_start(tmp);
    if (s < 0) {
      state.SkipWithError("the program did not show its window");
      return;
    }
    g_10k.push_back(s);
    state.SetIterationTime(s);
  }
}

void BM_StartupToShownWindow_Empty(benchmark::State& state) {
  for (auto _ : state) {
    QTemporaryDir tmp;
    prepare(tmp);
    const double s = one_start(tmp);
    if (s < 0) {
      state.SkipWithError("the program did not show its window");
      return;
    }
    g_empty.push_back(s);
    state.SetIterationTime(s);
  }
}
BENCHMARK(BM_StartupToShownWindow_Empty)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupToShownWindow_10kCustomers)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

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
  report("startup_to_window_10k_customers_median", g_10k);
  return 0;
}
