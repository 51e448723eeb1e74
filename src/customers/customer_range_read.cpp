#include "customers/customer_range_read.h"

#include <sqlcipher/sqlite3.h>

#include <QFuture>
#include <QStringList>
#include <QThreadPool>
#include <QtConcurrent>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "db/db_pool.h"

namespace vm {
namespace {

// Below this many ids a read is short enough as it is.
constexpr qint64 kSplitSpan = 20000;

// One pool of one thread per range: a range goes to the same thread, and so to the page
// cache of the same connection, at every read. Never destroyed: threads ended while the
// program's statics go would close their connections beside the libraries' own exit
// (a heap corruption now and then). The program closes every pooled connection at its
// end, and the idle threads go with the process.
class RangeThreads {
 public:
  RangeThreads() {
    for (QThreadPool& p : pools_) {
      p.setMaxThreadCount(1);
      p.setExpiryTimeout(-1);
    }
  }
  QThreadPool* pool(int range) { return &pools_[range]; }

 private:
  QThreadPool pools_[CUSTOMER_READ_RANGES];
};

RangeThreads& range_threads() {
  static RangeThreads* threads = new RangeThreads;
  return *threads;
}

std::mutex hook_mutex;
std::function<void(int, bool)> range_hook;

std::function<void(int, bool)> current_hook() {
  std::lock_guard<std::mutex> g(hook_mutex);
  return range_hook;
}

qint64 data_version(DbConnection& c) {
  const std::optional<DbRow> row = c.execute(QStringLiteral("PRAGMA data_version")).fetchone();
  if (!row) throw std::runtime_error("no data version");
  return (*row)[0].toLongLong();
}

// Whether the connection sees every change committed elsewhere at its next statement: no
// transaction open and no statement of its own in the middle of a read.
bool sees_new_commits(DbConnection& c) {
  sqlite3* h = c.handle();
  if (!sqlite3_get_autocommit(h)) return false;
  for (sqlite3_stmt* s = sqlite3_next_stmt(h, nullptr); s; s = sqlite3_next_stmt(h, s))
    if (sqlite3_stmt_busy(s)) return false;
  return true;
}

// The thread's pooled connection, opened again when the pool was closed meanwhile (it may
// then be a connection to a file that is no longer there).
PooledConnectionPtr range_connection() {
  PooledConnectionPtr c = get_connection();
  if (_db_pool_contains(c)) return c;
  _db_pool_drop(c);
  return get_connection();
}

// How far the ranges have got: how many began their read, and whether the rest should stop.
struct RangeProgress {
  std::mutex m;
  std::condition_variable cv;
  int begun = 0;
  std::atomic<bool> stop{false};
  void mark_begun() {
    std::lock_guard<std::mutex> g(m);
    ++begun;
    cv.notify_all();
  }
};

struct Stopped : std::exception {};

}  // namespace

void set_customer_range_hook_for_tests(std::function<void(int, bool)> hook) {
  std::lock_guard<std::mutex> g(hook_mutex);
  range_hook = std::move(hook);
}

std::optional<CustomerRanges> customer_ranges(DbConnection& caller) {
  if (!sees_new_commits(caller)) return std::nullopt;
  const std::optional<DbRow> row = caller.execute(QStringLiteral("SELECT min(id), max(id) FROM customers")).fetchone();
  if (!row || (*row)[0].isNull()) return std::nullopt;
  const qint64 low = (*row)[0].toLongLong();
  const qint64 high = (*row)[1].toLongLong();
  if (high - low < kSplitSpan) return std::nullopt;
  CustomerRanges r;
  const qint64 step = (high - low) / CUSTOMER_READ_RANGES;
  for (int i = 0; i < CUSTOMER_READ_RANGES - 1; ++i) r.bounds[i] = high + 1 - step * (i + 1);
  return r;
}

bool read_customer_ranges(DbConnection& caller, const CustomerRanges& ranges, const QString& select,
                          const QString& condition, const DbParams& params,
                          const std::function<void(int, const DbRowView&)>& row) {
  const qint64 before = data_version(caller);
  RangeProgress progress;
  const std::function<void(int, bool)> hook = current_hook();
  std::vector<QFuture<bool>> reads;
  for (int i = 0; i < CUSTOMER_READ_RANGES; ++i) {
    QStringList where;
    DbParams p;
    if (!condition.isEmpty()) {
      where << QLatin1Char('(') + condition + QLatin1Char(')');
      p = params;
    }
    if (i < CUSTOMER_READ_RANGES - 1) {
      where << QStringLiteral("id >= ?");
      p << ranges.bounds[i];
    }
    if (i > 0) {
      where << QStringLiteral("id < ?");
      p << ranges.bounds[i - 1];
    }
    const QString sql = select + QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND ")) +
                        QStringLiteral(" ORDER BY id DESC");
    reads.push_back(QtConcurrent::run(range_threads().pool(i), [&progress, &row, &hook, i, sql, p] {
      bool begun = false;
      bool ok = false;
      try {
        if (hook) hook(i, false);
        PooledConnectionPtr conn = range_connection();
        try {
          // A statement reads at one state of the database from its first step: a range
          // has begun once its first row came, or once it ended.
          conn->cursor().execute_each(sql, p, [&](const DbRowView& r) {
            if (!begun) {
              begun = true;
              progress.mark_begun();
              if (hook) hook(i, true);
            }
            if (progress.stop.load(std::memory_order_relaxed)) throw Stopped{};
            row(i, r);
          });
          ok = true;
        } catch (...) {
          conn->close();
          throw;
        }
        conn->close();
      } catch (...) {
        ok = false;
      }
      if (!begun) progress.mark_begun();
      return ok;
    }));
  }
  bool same_state = false;
  try {
    {
      std::unique_lock<std::mutex> g(progress.m);
      progress.cv.wait(g, [&progress] { return progress.begun == CUSTOMER_READ_RANGES; });
    }
    same_state = data_version(caller) == before;
  } catch (...) {
    same_state = false;
  }
  if (!same_state) progress.stop = true;
  bool all_read = true;
  for (QFuture<bool>& f : reads) all_read = f.result() && all_read;
  return same_state && all_read;
}

}  // namespace vm
