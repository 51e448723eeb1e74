// The clean-up of old unreferenced uploads over 20,000 uploads and 100,000 messages,
// against its floor measured side by side: listing the folder plus one scan of all
// message texts.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "bench_records_db.h"
#include "core/log.h"
#include "attachments/upload_orphans.h"

namespace {

// The two counts belong together: seed() names upload i / 5 in every fifth message, so 100,000 / 5
// = 20,000 names cover paste_0 to paste_19999 exactly once. With more uploads than names, the
// check in main that nothing is removed would lose its basis.
constexpr int kUploads = 20000;
constexpr int kMessages = 100000;

void seed() {
  QDir().mkpath(QStringLiteral("data/uploads"));
  const QDateTime old = QDateTime::currentDateTime().addDays(-30);
  for (int i = 0; i < kUploads; ++i) {
    QFile f(QStringLiteral("data/uploads/paste_%1.png").arg(i));
    if (!f.open(QIODevice::WriteOnly)) std::abort();
    f.write("x");
    f.setFileTime(old, QFileDevice::FileModificationTime);
  }
  auto conn = vm::get_connection();
  const QString filler = QStringLiteral("客户在展会上咨询了数控车床的报价，关心交期与售后，计划明年春季扩产，下周再约视频会议。");
  std::vector<vm::DbParams> rows;
  for (int i = 0; i < kMessages; ++i) {
    // Every fifth message names an upload, in the forms the program writes.
    QString content = filler + QString::number(i);
    if (i % 5 == 0) {
      const int n = i / 5;
      // i = 5 gives n = 1, a bare [IMAGE] tag with forward slashes; i = 10 gives n = 2, the filler
      // text followed by a path with backslashes. Both contain the word that floor_pass() looks
      // for.
      content = n % 2 ? QStringLiteral("[IMAGE]data/uploads/paste_%1.png[/IMAGE]").arg(n)
                      : content + QStringLiteral(" 截图 data\\uploads\\paste_%1.png").arg(n);
    }
    rows.push_back({1, QStringLiteral("user"), content});
  }
  conn->raw().executemany(QStringLiteral("INSERT INTO messages (customer_id, role, content) VALUES (?, ?, ?)"), rows);
  conn->raw().commit();
}

// Reads each file's time and searches each text for one fixed word, without matching names to
// files. The sum is returned so that the work has a used result; the seeded data adds 20,000 for
// files and 20,000 for messages.
std::size_t floor_pass() {
  std::size_t seen = 0;
  const QFileInfoList entries =
      QDir(QStringLiteral("data/uploads")).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
  for (const QFileInfo& e : entries) seen += e.lastModified().isValid() ? 1 : 0;
  auto c = vm::get_connection()->cursor();
  c.execute(QStringLiteral("SELECT content FROM messages"));
  for (const vm::DbRow& row : c.fetchall()) seen += row[0].toString().indexOf(QLatin1String("uploads")) >= 0;
  return seen;
}

void BM_OrphanCleanup(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vm::_cleanup_upload_orphans(7));
}
BENCHMARK(BM_OrphanCleanup)->Unit(benchmark::kMillisecond);

void BM_OrphanFloor(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(floor_pass());
}
BENCHMARK(BM_OrphanFloor)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  vm::set_log_sink([](const QString&) {});
  vm::bench::BenchFolder folder(10);
  seed();
  // Must hold before any timing: a pass that removed files would leave the later passes a smaller
  // folder to work on.
  if (vm::_cleanup_upload_orphans(7) != 0) std::abort();  // every upload is named: nothing goes

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  double cleanup = 0, floor = 0;
  std::vector<double> ratios;
  // Clean-up and floor run back to back in each round and are divided per round, so a slow spell
  // of the machine weighs on both sides of a ratio.
  for (int i = 0; i < 7; ++i) {
    const double a = vm::bench::median_ms([] { benchmark::DoNotOptimize(vm::_cleanup_upload_orphans(7)); }, 1);
    const double b = vm::bench::median_ms([] { benchmark::DoNotOptimize(floor_pass()); }, 1);
    cleanup += a;
    floor += b;
    ratios.push_back(a / b);
  }
  std::sort(ratios.begin(), ratios.end());
  vm::bench::figure("upload_orphans_20k_100k_ms", cleanup / 7, "ms");
  vm::bench::figure("upload_orphans_floor_ms", floor / 7, "ms");
  // Index 7 / 2 = 3 is the middle of the seven sorted ratios. The two times above are means, so
  // their quotient can differ from this figure.
  vm::bench::figure("upload_orphans_vs_floor", ratios[ratios.size() / 2], "x");
  return 0;
}
