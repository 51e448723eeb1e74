// Start-up time of the real program (offscreen, consent preset): from process start to
// the main window shown and to its customer list filled, in both editions, with an empty
// working folder and with databases of 10,000 and 100,000 customers. A start with
// customers is timed in turns with a start of an empty working folder of the same
// edition, its floor: the ratio is what the customers add to the start.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <map>
#include <string>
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

// A working folder with consent and the edition ("industry" or "project") preset.
void prepare(const QTemporaryDir& tmp, const char* edition) {
  QDir(tmp.path()).mkpath("appdata/VelMoran/config");
  QDir(tmp.path()).mkpath("rt");
  QFile::setPermissions(tmp.path() + "/rt", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QFile cfg(tmp.path() + "/appdata/VelMoran/config/config.json");
  if (!cfg.open(QIODevice::WriteOnly)) return;
  // Keys are set, so the start makes its vendor calls: every service address points at a
  // closed loopback port (9 refuses at once), never at a real host.
  cfg.write(QByteArray(R"({"legal_accepted_v1": true, "view_mode": ")") + edition +
            R"(", "deepseek_api_key": "a", "zhipu_api_key": "b",)"
            R"( "deepseek_api_base": "http://127.0.0.1:9", "zhipu_api_base": "http://127.0.0.1:9",)"
            R"( "deepseek_balance_base": "http://127.0.0.1:9", "network_probe_url": "http://127.0.0.1:9/"})");
}

struct Start {
  double shown = -1;   // seconds to the window shown
  double filled = -1;  // seconds to its customer list drawn
};

// One start of the program until its list is filled; negative times on failure.
Start one_start(const QTemporaryDir& tmp) {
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
  Start r;
  if (!p.waitForStarted(10000)) return r;
  QByteArray out;
  while (t.elapsed() < 60000 && p.state() == QProcess::Running) {
    p.waitForReadyRead(50);
    out += p.readAllStandardOutput();
    const double now = static_cast<double>(t.nsecsElapsed()) / 1e9;
    if (r.shown < 0 && out.contains("主界面已显示")) r.shown = now;
    if (r.filled < 0 && out.contains("客户列表已填充")) r.filled = now;
    if (r.shown >= 0 && r.filled >= 0) break;
  }
  p.terminate();
  p.waitForFinished(15000);
  return r;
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

struct Figures {
  std::vector<double> shown, filled;
  std::vector<double> filled_vs_empty;  // each round's start against a start of an empty folder
};
std::map<std::string, Figures> g_figures;

// A working folder of one edition with `n` customers: a first start makes the identity and
// the schema, then the customers go in under the program's key.
bool prepared(const QTemporaryDir& tmp, const char* edition, int n) {
  prepare(tmp, edition);
  return one_start(tmp).shown >= 0 && (n == 0 || add_customers(tmp, n));
}

// Starts of one edition with `n` customers; with customers, each beside a start of the
// same edition with an empty working folder, in turns, the order swapped every round.
void BM_Startup(benchmark::State& state, const char* edition, int n) {
  QTemporaryDir tmp, empty;
  if (!prepared(tmp, edition, n) || (n > 0 && !prepared(empty, edition, 0))) {
    state.SkipWithError("could not prepare the database");
    return;
  }
  Figures& f = g_figures[std::string(edition) + "_" + (n ? std::to_string(n / 1000) + "k" : std::string("empty"))];
  int round = 0;
  for (auto _ : state) {
    Start floor;
    if (n > 0 && round % 2 == 1) floor = one_start(empty);
    const Start s = one_start(tmp);
    if (n > 0 && round % 2 == 0) floor = one_start(empty);
    ++round;
    if (s.shown < 0 || s.filled < 0 || (n > 0 && floor.filled < 0)) {
      state.SkipWithError("the program did not show its window and list");
      return;
    }
    f.shown.push_back(s.shown);
    f.filled.push_back(s.filled);
    if (n > 0) f.filled_vs_empty.push_back(s.filled / floor.filled);
    state.SetIterationTime(s.filled);
  }
}
BENCHMARK_CAPTURE(BM_Startup, industry_empty, "industry", 0)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Startup, project_empty, "project", 0)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Startup, industry_10k, "industry", 10000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Startup, project_10k, "project", 10000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Startup, industry_100k, "industry", 100000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Startup, project_100k, "project", 100000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void report(const char* name, std::vector<double> v, const char* unit = "s") {
  if (v.empty()) return;
  std::sort(v.begin(), v.end());
  char line[200];
  std::snprintf(line, sizeof line, "FIGURE %s: %.3f %s\n", name, v[v.size() / 2], unit);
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
  for (auto& [key, f] : g_figures) {
    report(("startup_to_window_" + key + "_median").c_str(), f.shown);
    report(("startup_to_filled_tree_" + key + "_median").c_str(), f.filled);
    report(("startup_to_filled_tree_" + key + "_vs_empty").c_str(), f.filled_vs_empty, "x");
  }
  return 0;
}
