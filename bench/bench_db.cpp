// The database path against the raw SQLCipher C API on the same kind of file, in the
// same run: inserts in one transaction and committed one by one, through the pool and
// under the write lock; the lock's uncontended cost; a pooled-connection request.
#include <benchmark/benchmark.h>
#include <sqlcipher/sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench_common.h"
#include "db/db.h"
#include "db/db_driver.h"
#include "db/db_key.h"
#include "db/db_pool.h"
#include "db/wal_checkpointer.h"
#include "db/write_lock.h"

namespace {

// Both sides use this text: main hands it to vm::DB_KEY and Raw to sqlite3_key. Raw passes the
// length 64 as a literal, so a key of another length needs that number changed too.
const char* kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// Both files get their table from this one statement, and their rows from the insert below, so the
// two sides store the same columns under the same schema.
const QString kCreate = QStringLiteral("CREATE TABLE IF NOT EXISTS rows (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, company TEXT, n INTEGER)");
const QString kInsert = QStringLiteral("INSERT INTO rows (name, company, n) VALUES (?, ?, ?)");

// Takes the results of open, exec and step alike: SQLITE_DONE and SQLITE_ROW are how a step
// reports success. Anything else ends the program, so no figure is printed from a failed run.
void check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::abort();
  }
}

// The same values for both paths, made before any timing.
struct Values {
  // UTF-16 strings for our path and the same texts in UTF-8 for the raw one. Entry i matches
  // across all four vectors, so the raw side binds its bytes without converting inside the timed
  // part.
  std::vector<QString> names, companies;
  std::vector<std::string> names8, companies8;
  Values() {
    // Indexes run from 0 to 9,999. The accessors don't check them, so a caller with a longer loop
    // has to wrap its index.
    for (int i = 0; i < 10000; ++i) {
      names.push_back(QStringLiteral("客户%1").arg(i));
      companies.push_back(QStringLiteral("江城栖禾会展有限公司%1").arg(i));
      names8.push_back(names.back().toStdString());
      companies8.push_back(companies.back().toStdString());
    }
  }
};
const Values& values() {
  static Values v;
  return v;
}

// The raw API: the same file kind (keyed, WAL, synchronous NORMAL), one prepared insert.
struct Raw {
  sqlite3* db = nullptr;
  sqlite3_stmt* ins = nullptr;
  Raw() {
    // The path is relative: main must have changed into its temporary folder and made "data" there
    // before the first raw() call. NOMUTEX leaves the connection without its own locking, so only
    // one thread at a time may use it.
    check(sqlite3_open_v2("data/raw.db", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr), db);
    // The key has to be given before the first statement that touches the file, since SQLCipher
    // needs it to read or write the pages.
    check(sqlite3_key(db, kKey, 64), db);
    check(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), db);
    check(sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr), db);
    check(sqlite3_exec(db, kCreate.toUtf8().constData(), nullptr, nullptr, nullptr), db);
    // Preparing compiles against the schema, so the table must exist by now. The statement is then
    // reused for every raw insert, and its parsing cost is paid once.
    check(sqlite3_prepare_v2(db, kInsert.toUtf8().constData(), -1, &ins, nullptr), db);
  }
  ~Raw() {
    // The statement goes first: sqlite3_close_v2 would otherwise leave the connection open until
    // its last statement is finalized.
    sqlite3_finalize(ins);
    sqlite3_close_v2(db);
  }
  void insert(int i) {
    const std::string& name = values().names8[static_cast<size_t>(i)];
    const std::string& company = values().companies8[static_cast<size_t>(i)];
    // Parameters count from 1. SQLITE_TRANSIENT makes SQLite take its own copy of the text during
    // the call.
    sqlite3_bind_text(ins, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 2, company.c_str(), static_cast<int>(company.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(ins, 3, i);
    check(sqlite3_step(ins), db);
    // A stepped statement must be reset before it can be bound again, so without this the next
    // insert's binds would be refused.
    sqlite3_reset(ins);
  }
  void exec(const char* sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db); }
};

// Opened on first use and kept for the rest of the program, so the setup cost falls on the first
// caller alone.
Raw& raw() {
  static Raw r;
  return r;
}

// Leaves the lock and the commit to the caller, so the same insert serves both the one-transaction
// and the commit-each runs.
void ours_insert(const vm::PooledConnectionPtr& c, int i) {
  c->execute(kInsert, {values().names[static_cast<size_t>(i)], values().companies[static_cast<size_t>(i)], i});
}

// Takes the write lock itself; its callers have all let go of theirs by the time they call it.
void clear_ours() {
  vm::WriteGuard g;
  auto c = vm::get_connection();
  c->execute(QStringLiteral("DELETE FROM rows"));
  c->commit();
}

// 10,000 inserts in one transaction, ours beside raw calls on a file of their own.
void ours_10k_one_transaction() {
  // The guard is declared before the connection and so destroyed after it: the connection handle
  // is gone before the lock is released.
  vm::WriteGuard g;
  auto c = vm::get_connection();
  for (int i = 0; i < 10000; ++i) ours_insert(c, i);
  c->commit();
  c->close();
}

void raw_10k_one_transaction() {
  Raw& r = raw();
  // Without the explicit BEGIN, SQLite would commit each insert on its own and the two sides would
  // not do the same work.
  r.exec("BEGIN");
  for (int i = 0; i < 10000; ++i) r.insert(i);
  r.exec("COMMIT");
}

void BM_ours_1k_commit_each(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      // Lock, connection, insert, commit and close are repeated for each row, so the figure holds
      // the full price of a single-row write.
      vm::WriteGuard g;
      auto c = vm::get_connection();
      ours_insert(c, i);
      c->commit();
      c->close();
    }
    // The rows are deleted off the clock, so each iteration starts from an empty table and the
    // delete isn't counted.
    state.PauseTiming();
    clear_ours();
    state.ResumeTiming();
  }
}

void BM_raw_1k_commit_each(benchmark::State& state) {
  Raw& r = raw();
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      r.exec("BEGIN");
      r.insert(i);
      r.exec("COMMIT");
    }
    state.PauseTiming();
    r.exec("DELETE FROM rows");
    state.ResumeTiming();
  }
}

void BM_lock_uncontended(benchmark::State& state) {
  for (auto _ : state) {
    vm::DB_WRITE_LOCK.lock();
    vm::DB_WRITE_LOCK.unlock();
  }
}

void BM_get_connection(benchmark::State& state) {
  // The returned handle is a temporary that dies at the end of the statement, so each turn times
  // both getting a connection and letting it go.
  for (auto _ : state) benchmark::DoNotOptimize(vm::get_connection());
}

BENCHMARK(BM_ours_1k_commit_each)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_raw_1k_commit_each)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lock_uncontended)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_get_connection)->Unit(benchmark::kNanosecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  // Everything below opens files under the relative "data" folder, so the change of folder comes
  // before any database call.
  QDir::setCurrent(dir.path());
  QDir().mkpath(QStringLiteral("data"));
  vm::DB_KEY = QString::fromLatin1(kKey);
  vm::load_sqlcipher_driver();
  {
    // The inner block ends the guard's life here, before the benchmarks take the same lock for
    // themselves.
    vm::WriteGuard g;
    auto c = vm::get_connection();
    c->execute(kCreate);
    c->commit();
  }
  benchmark::Initialize(&argc, argv);
  vm::bench::Recorder rec;
  benchmark::RunSpecifiedBenchmarks(&rec);

  // Times of 30 and 20 give 1.5. The result is -1 when either name has no recorded time, as when a
  // filter leaves one out, or when the divisor isn't positive. The names must match the registered
  // ones exactly.
  auto ratio = [&](const char* ours, const char* theirs) {
    const auto a = rec.times.find(ours), b = rec.times.find(theirs);
    return (a == rec.times.end() || b == rec.times.end() || b->second <= 0) ? -1.0 : a->second / b->second;
  };
  // The last function empties both tables, so that neither side's inserts pile up on rows from
  // earlier runs.
  const auto insert_10k = vm::bench::paired_ms(ours_10k_one_transaction, raw_10k_one_transaction, 15, [] {
    clear_ours();
    raw().exec("DELETE FROM rows");
  });
  vm::bench::figure("db_insert_10k_txn_vs_raw", insert_10k.ratio, "x");
  vm::bench::figure("db_insert_1k_commit_each_vs_raw", ratio("BM_ours_1k_commit_each", "BM_raw_1k_commit_each"), "x");
  vm::bench::figure("db_write_lock_uncontended", rec.times["BM_lock_uncontended"], "ns");
  vm::bench::figure("db_get_connection", rec.times["BM_get_connection"], "ns");

  // 20,000 single-row commits, many journals' worth of frames: the largest journal they
  // meet beside the size at which a checkpoint is asked for, and the checkpoints run on
  // the committing thread (the checkpointer runs them all).
  clear_ours();
  std::uint32_t largest = 0;
  // Taken after clear_ours, whose own commit would otherwise be counted in the difference.
  const vm::WalThreadCounts before = vm::wal_counts_of_this_thread();
  for (int i = 0; i < 20000; ++i) {
    vm::WriteGuard g;
    auto c = vm::get_connection();
    // There are 10,000 prepared values for 20,000 rows, so i = 10000 starts again at value 0.
    ours_insert(c, i % 10000);
    c->commit();
    // The size is read after the commit while the write lock is still held, so it shows the
    // journal as this commit left it, before another holder of the lock can write.
    largest = std::max(largest, vm::_read_wal_index(c->raw()).frames);
  }
  const vm::WalThreadCounts after = vm::wal_counts_of_this_thread();
  vm::bench::figure("db_commit_each_20k_largest_journal", largest, "frames");
  vm::bench::figure("db_journal_checkpoint_size", vm::WAL_CHECKPOINT_FRAMES, "frames");
  // Commits made minus commits counted on this thread: 0 when every one was counted, 10 if only
  // 19,990 were.
  vm::bench::figure("db_commit_each_20k_commits_unwatched", double(20000 - (after.commits - before.commits)), "count");
  vm::bench::figure("db_commit_each_20k_checkpoints_by_committer", double(after.checkpoints - before.checkpoints), "count");
  // Pooled connections are closed while the temporary folder and the application object still
  // exist; both are destroyed on return.
  vm::_db_pool_close_all();
  return 0;
}
