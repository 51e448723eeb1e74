// The temperature recalculation at 1,000, 10,000, 50,000 and 100,000 customers
// (800-character digests, one cooperation per two customers, half of the customers
// needing a change): the time the request takes on the calling thread, the sliced write
// beside its floor (the same number of bare UPDATEs in one transaction, in this run), the
// cost per customer of the whole run, and the longest pin of a user on the GUI thread
// during a run on a thread of its own (its wait for the write lock and its own statement
// and commit), with the pins that started the journal afresh or may have checkpointed
// and the largest journal they met, for the whole run and for its sliced write alone;
// and the same pins during a run beside a busy disk (another process writing and syncing
// a file), with the longest sync that process met. Each timed part starts from a journal
// copied and started afresh.
#include <QCoreApplication>
#include <cstdlib>
#include <benchmark/benchmark.h>

#include "bench_disk_writer.h"
#include "bench_lock_probe.h"
#include "bench_records_db.h"
#include "core/clock.h"
#include "core/config_store.h"
#include "customers/temperature_recalc.h"

namespace {

using namespace vm;
using vm::bench::figure;

QString digest(int i) {
  const QString hot = i % 3 ? QStringLiteral("客户说有兴趣，要报价。") : QStringLiteral("客户说再考虑一下。");
  QString s = hot;
  while (s.size() < 800) s += QStringLiteral("聊了展位面积、搭建、物流与签证安排，对方在比较往届观众数据。");
  return s.left(800);
}

void prepare(DbConnection& c, int n) {
  std::vector<DbParams> rows;
  for (int id = 1; id <= n; ++id) rows.push_back({digest(id), id});
  c.executemany(QStringLiteral("UPDATE customers SET chat_digest = ?, last_interaction = '2026-03-01 10:00' WHERE id = ?"), rows);
  std::vector<DbParams> events;
  for (int id = 1; id <= n; id += 2) events.push_back({id, QStringLiteral("合作达成｜汉诺威工业展")});
  c.executemany(QStringLiteral("INSERT INTO customer_events (customer_id, event_type, content) VALUES (?, '合作达成', ?)"), events);
  c.commit();
  recalc_temperatures_run(std::nullopt);  // every customer at its computed value
  // Every second customer then holds another value: half of them need a change.
  c.execute(QStringLiteral("UPDATE customers SET temperature = CASE temperature WHEN '凉' THEN '冰' ELSE '凉' END WHERE id % 2 = 0"));
  c.execute(QStringLiteral("CREATE TABLE bench_before (id INTEGER PRIMARY KEY, temperature TEXT)"));
  c.execute(QStringLiteral("INSERT INTO bench_before SELECT id, temperature FROM customers"));
  c.commit();
}

void restore(DbConnection& c) {
  c.execute(QStringLiteral("UPDATE customers SET temperature = (SELECT b.temperature FROM bench_before b WHERE b.id = customers.id)"));
  c.commit();
}

void measure(int n) {
  vm::bench::BenchFolder folder(n);
  auto conn = get_connection();
  prepare(conn->raw(), n);
  const QDateTime now = get_beijing_time();
  const QString ex = CONFIG.get_string("current_exhibition");
  const std::vector<TemperatureChange> changes = compute_temperature_changes(std::nullopt, now, ex);

  restore(conn->raw());
  write_temperature_changes(changes);  // warms the statement cache
  std::vector<double> ours, floor;
  for (int rep = 0; rep < 5; ++rep) {
    restore(conn->raw());
    vm::bench::settle_journal();
    auto a = std::chrono::steady_clock::now();
    write_temperature_changes(changes);
    ours.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
    restore(conn->raw());
    vm::bench::settle_journal();
    a = std::chrono::steady_clock::now();
    {
      WriteGuard guard;
      for (const TemperatureChange& c : changes)
        conn->execute(QStringLiteral("UPDATE customers SET temperature = ? WHERE id = ?"), {c.next, c.id});
      conn->commit();
    }
    floor.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
  }
  std::sort(ours.begin(), ours.end());
  std::sort(floor.begin(), floor.end());

  std::vector<double> whole;
  for (int rep = 0; rep < 3; ++rep) {
    restore(conn->raw());
    vm::bench::settle_journal();
    const auto a = std::chrono::steady_clock::now();
    recalc_temperatures_run(std::nullopt);
    whole.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
  }
  std::sort(whole.begin(), whole.end());

  // The request from the GUI thread: it only hands the run to the pool.
  std::vector<double> calling;
  {
    TemperatureRecalc recalc;
    for (int rep = 0; rep < 5; ++rep) {
      restore(conn->raw());
      bool done = false;
      const auto a = std::chrono::steady_clock::now();
      recalc.request(std::nullopt, [&](int) { done = true; });
      calling.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
      while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
  }
  std::sort(calling.begin(), calling.end());

  vm::bench::PinsSeen run;
  for (int rep = 0; rep < 2; ++rep) {
    restore(conn->raw());
    vm::bench::settle_journal();
    run.add(vm::bench::pins_during(1, [] { recalc_temperatures_run(std::nullopt); }));
  }

  // The same probe around the sliced write alone, after the computation.
  vm::bench::PinsSeen write;
  for (int rep = 0; rep < 2; ++rep) {
    restore(conn->raw());
    vm::bench::settle_journal();
    write.add(vm::bench::pins_during(1, [&changes] { write_temperature_changes(changes); }));
  }

  // The whole run again, beside a disk that another process keeps busy.
  vm::bench::PinsSeen busy;
  double disk_sync = 0;
  {
    vm::bench::DiskWriter disk(QStringLiteral("disk_writer.bin"));
    for (int rep = 0; rep < 2; ++rep) {
      restore(conn->raw());
      vm::bench::settle_journal();
      busy.add(vm::bench::pins_during(1, [] { recalc_temperatures_run(std::nullopt); }));
    }
    disk_sync = disk.longest_sync();
  }

  const std::string k = std::to_string(n);
  figure(("temperature_recalc_calling_thread_" + k).c_str(), calling[calling.size() / 2], "ms");
  figure(("temperature_recalc_write_" + k).c_str(), ours[ours.size() / 2], "ms");
  figure(("temperature_recalc_write_floor_" + k).c_str(), floor[floor.size() / 2], "ms");
  figure(("temperature_recalc_write_vs_floor_" + k).c_str(), ours[ours.size() / 2] / floor[floor.size() / 2], "x");
  figure(("temperature_recalc_longest_pin_during_run_" + k).c_str(), run.longest, "ms");
  figure(("temperature_recalc_longest_lock_wait_of_a_pin_" + k).c_str(), run.longest_wait, "ms");
  figure(("temperature_recalc_pins_during_runs_" + k).c_str(), run.pins, "count");
  figure(("temperature_recalc_pins_starting_the_journal_" + k).c_str(), run.fresh_journals, "count");
  figure(("temperature_recalc_pin_commits_checkpointing_" + k).c_str(), double(run.checkpointing), "count");
  figure(("temperature_recalc_largest_journal_during_runs_" + k).c_str(), run.largest_journal, "frames");
  figure(("temperature_recalc_journal_checkpoint_size_" + k).c_str(), WAL_CHECKPOINT_FRAMES, "frames");
  figure(("temperature_recalc_write_longest_pin_" + k).c_str(), write.longest, "ms");
  figure(("temperature_recalc_write_pins_starting_the_journal_" + k).c_str(), write.fresh_journals, "count");
  figure(("temperature_recalc_write_pin_commits_checkpointing_" + k).c_str(), double(write.checkpointing), "count");
  figure(("temperature_recalc_write_largest_journal_" + k).c_str(), write.largest_journal, "frames");
  figure(("temperature_recalc_longest_pin_beside_busy_disk_" + k).c_str(), busy.longest, "ms");
  figure(("temperature_recalc_longest_lock_wait_of_a_pin_beside_busy_disk_" + k).c_str(), busy.longest_wait, "ms");
  figure(("temperature_recalc_pins_beside_busy_disk_" + k).c_str(), busy.pins, "count");
  figure(("temperature_recalc_pins_starting_the_journal_beside_busy_disk_" + k).c_str(), busy.fresh_journals, "count");
  figure(("temperature_recalc_busy_disk_longest_sync_" + k).c_str(), disk_sync, "ms");
  figure(("temperature_recalc_per_customer_" + k).c_str(), whole[whole.size() / 2] * 1000.0 / n, "us");
  conn->close();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  _set_beijing_time_for_tests(QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC));
  CONFIG.set("current_exhibition", ojson("汉诺威工业展"));
  // Sizes may be named on the command line (the whole set takes about half an hour).
  std::vector<int> sizes;
  // Sizes as arguments; the flags that scripts/bench passes to every benchmark are not sizes.
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] != '-') sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {1000, 10000, 50000, 100000};
  for (int n : sizes) measure(n);
  return 0;
}
