// The rename cascade of a show at 10,000, 50,000 and 100,000 customers as wide as stored
// ones, a tenth of them bound to the show: the cascade's time beside its floor, the same
// SELECT and as many `update_customer` calls with the finished values in one transaction,
// in this run; and the longest pin of a user on the GUI thread during a cascade on a
// thread of its own (its wait for the write lock and its own statement and commit), with
// the pins that started the journal afresh or may have checkpointed and the largest
// journal they met; and the same pins during a cascade beside a busy disk (another process
// writing and syncing a file), with the longest sync that process met. Each timed part
// starts from a journal copied and started afresh.
#include <QCoreApplication>
#include <cstdlib>
#include <benchmark/benchmark.h>

#include "bench_disk_writer.h"
#include "bench_lock_probe.h"
#include "bench_records_db.h"
#include "customers/exhibition_rename.h"
#include "records/customer_record.h"

namespace {

using namespace vm;
using vm::bench::figure;

const QString kOld = QStringLiteral("上海国际机床展");
const QString kNew = QStringLiteral("2027上海国际机床展");

// The floor: what any cascade must do, with the new values known beforehand.
void floor_run(PooledConnection& conn, const std::vector<std::pair<qint64, QString>>& values) {
  WriteGuard guard;
  DbCursor cur = conn.cursor();
  const std::vector<DbRow> rows = conn.execute(QStringLiteral("SELECT id, exhibition_ids FROM customers")).fetchall();
  benchmark::DoNotOptimize(rows.size());
  for (const auto& [id, value] : values) update_customer(cur, id, {{QStringLiteral("exhibition_ids"), value}});
  conn.commit();
}

// A rename as the program makes it: the cascade, then the settings follow and its record
// goes (a record left open would be settled by the next rename of the show).
RenameEnd rename_show(const QString& from, const QString& to) {
  const RenameEnd end = _cascade_rename(from, to);
  if (end == RenameEnd::Done) _settle_rename(from, to);
  return end;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double ms_since(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
}

void measure(int n) {
  vm::bench::BenchFolder folder(n);
  auto conn = get_connection();
  vm::bench::widen_customers(conn->raw());
  conn->execute(QStringLiteral("UPDATE customers SET exhibition_ids = ? WHERE id % 10 = 0"),
                {QStringLiteral("广州灯光展,") + kOld});
  conn->commit();
  std::vector<std::pair<qint64, QString>> to_new, to_old;
  for (const DbRow& r : conn->execute(QStringLiteral("SELECT id FROM customers WHERE id % 10 = 0")).fetchall()) {
    to_new.emplace_back(r[0].toLongLong(), QStringLiteral("广州灯光展,") + kNew);
    to_old.emplace_back(r[0].toLongLong(), QStringLiteral("广州灯光展,") + kOld);
  }
  // Warms the statement cache and brings the show links in line.
  rename_show(kOld, kNew);
  rename_show(kNew, kOld);

  std::vector<double> ours, floor;
  for (int rep = 0; rep < 5; ++rep) {
    vm::bench::settle_journal();
    auto a = std::chrono::steady_clock::now();
    if (_cascade_rename(kOld, kNew) != RenameEnd::Done) std::abort();
    ours.push_back(ms_since(a));
    _settle_rename(kOld, kNew);
    rename_show(kNew, kOld);
    vm::bench::settle_journal();
    a = std::chrono::steady_clock::now();
    floor_run(*conn, to_new);
    floor.push_back(ms_since(a));
    floor_run(*conn, to_old);
  }
  vm::bench::PinsSeen run;
  for (int rep = 0; rep < 2; ++rep) {
    vm::bench::settle_journal();
    run.add(vm::bench::pins_during(1, [] { rename_show(kOld, kNew); }));
    rename_show(kNew, kOld);
  }
  // The cascade again, beside a disk that another process keeps busy.
  vm::bench::PinsSeen busy;
  double disk_sync = 0;
  {
    vm::bench::DiskWriter disk(QStringLiteral("disk_writer.bin"));
    for (int rep = 0; rep < 2; ++rep) {
      vm::bench::settle_journal();
      busy.add(vm::bench::pins_during(1, [] { rename_show(kOld, kNew); }));
      rename_show(kNew, kOld);
    }
    disk_sync = disk.longest_sync();
  }
  const std::string k = std::to_string(n);
  figure(("rename_cascade_" + k).c_str(), median(ours), "ms");
  figure(("rename_cascade_floor_" + k).c_str(), median(floor), "ms");
  figure(("rename_cascade_vs_floor_" + k).c_str(), median(ours) / median(floor), "x");
  figure(("rename_cascade_longest_pin_during_run_" + k).c_str(), run.longest, "ms");
  figure(("rename_cascade_longest_lock_wait_of_a_pin_" + k).c_str(), run.longest_wait, "ms");
  figure(("rename_cascade_pins_during_runs_" + k).c_str(), run.pins, "count");
  figure(("rename_cascade_pins_starting_the_journal_" + k).c_str(), run.fresh_journals, "count");
  figure(("rename_cascade_pin_commits_checkpointing_" + k).c_str(), double(run.checkpointing), "count");
  figure(("rename_cascade_largest_journal_during_runs_" + k).c_str(), run.largest_journal, "frames");
  figure(("rename_cascade_longest_pin_beside_busy_disk_" + k).c_str(), busy.longest, "ms");
  figure(("rename_cascade_longest_lock_wait_of_a_pin_beside_busy_disk_" + k).c_str(), busy.longest_wait, "ms");
  figure(("rename_cascade_pins_beside_busy_disk_" + k).c_str(), busy.pins, "count");
  figure(("rename_cascade_pins_starting_the_journal_beside_busy_disk_" + k).c_str(), busy.fresh_journals, "count");
  figure(("rename_cascade_busy_disk_longest_sync_" + k).c_str(), disk_sync, "ms");
  figure(("rename_cascade_journal_checkpoint_size_" + k).c_str(), WAL_CHECKPOINT_FRAMES, "frames");
  conn->close();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Sizes may be named on the command line.
  std::vector<int> sizes;
  // Sizes as arguments; the flags that scripts/bench passes to every benchmark are not sizes.
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] != '-') sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {10000, 50000, 100000};
  for (int n : sizes) measure(n);
  return 0;
}
