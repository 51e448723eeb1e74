#include "db/write_slices.h"

#include <QElapsedTimer>
#include <sqlcipher/sqlite3.h>
#include <algorithm>
#include <thread>

#include "db/checkpoint_after_lock.h"
#include "db/db_pool.h"
#include "db/write_lock.h"

namespace vm {

namespace {

// Pages this connection has written to the journal so far.
qint64 pages_written(DbConnection& conn) {
  int now = 0, high = 0;
  if (sqlite3_db_status(conn.handle(), SQLITE_DBSTATUS_CACHE_WRITE, &now, &high, 0) != SQLITE_OK) return 0;
  return now;
}

struct Slice {
  std::size_t end = 0;  // where it ended
  qint64 pages = 0;     // pages its commit wrote
};

// One slice from `from` on, of at most `most` items: one transaction under
// DB_WRITE_LOCK.
Slice write_slice(std::size_t from, std::size_t count, std::size_t step, std::size_t most,
                  const std::function<void(DbCursor&, std::size_t, std::size_t)>& write,
                  std::chrono::milliseconds budget, const std::atomic_bool* stop) {
  PooledConnectionPtr conn = get_connection();
  // The commit leaves the journal's automatic checkpoint out: copying the slice's pages
  // into the database file would hold the lock for longer than the slice's own work. The
  // pages are copied here, on this thread, once the lock is let go, so that the commit of
  // a later writer, which may be a user's pin, mostly finds them copied.
  CheckpointAfterLock checkpoint(conn->raw());
  WriteGuard guard;
  Slice out;
  std::size_t at = from;
  const std::size_t last = std::min(count, from + std::max(most, step));
  try {
    DbCursor cur = conn->cursor();
    QElapsedTimer held;
    held.start();
    do {
      const std::size_t to = std::min(last, at + step);
      write(cur, at, to);
      at = to;
    } while (at < last && held.elapsed() < budget.count() && !(stop && stop->load()));
    const qint64 before = pages_written(conn->raw());
    conn->commit();
    out.pages = pages_written(conn->raw()) - before;
  } catch (...) {
    try {
      conn->rollback();
    } catch (...) {
    }
    conn->close();
    throw;
  }
  conn->close();
  out.end = at;
  return out;
}

}  // namespace

std::size_t write_in_slices(std::size_t count, const std::function<void(DbCursor&, std::size_t, std::size_t)>& write,
                            const WriteSlices& slices, const std::atomic_bool* stop, std::size_t* committed) {
  const std::size_t step = std::max<std::size_t>(1, slices.step);
  std::size_t done = 0;
  // Items a slice may take under its page bound, from the pages per item of the slice
  // before, at most twice as many as it took (its items may have written next to nothing);
  // the first slice is one step, to learn them.
  std::size_t most = slices.pages ? step : count;
  if (committed) *committed = 0;
  while (done < count) {
    if (stop && stop->load()) break;
    const Slice slice = write_slice(done, count, step, most, write, slices.budget, stop);
    if (slices.pages && slice.end > done) {
      const double per_item = std::max(1.0, double(slice.pages)) / double(slice.end - done);
      const std::size_t fits = std::size_t(double(slices.pages) / per_item);
      most = std::max(step, std::min(fits, 2 * (slice.end - done)));
    }
    done = slice.end;
    if (committed) *committed = done;
    // A writer waiting for the lock goes first: this loop would take it again at once,
    // before a waiter woken on a busy machine gets to run.
    for (int i = 0; i < 100 && DB_WRITE_LOCK.has_waiters(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done;
}

bool UnitsWritten::committed(std::size_t i) const {
  return i < reached && !std::binary_search(failed.begin(), failed.end(), i);
}

UnitsWritten write_units_in_slices(std::size_t count, const std::function<void(DbCursor&, std::size_t)>& unit,
                                   const std::function<bool(std::size_t, const std::exception&)>& failed,
                                   const WriteSlices& slices, const std::atomic_bool* stop) {
  UnitsWritten out;
  std::vector<bool> skip(count, false);
  std::size_t limit = count;
  while (out.reached < limit && !(stop && stop->load())) {
    const std::size_t base = out.reached;
    std::size_t committed = 0;
    std::size_t failing = count;
    try {
      write_in_slices(
          limit - base,
          [&](DbCursor& cur, std::size_t from, std::size_t to) {
            for (std::size_t u = base + from; u < base + to; ++u) {
              if (skip[u]) continue;
              failing = u;
              unit(cur, u);
              failing = count;
            }
          },
          slices, stop, &committed);
      out.reached = base + committed;
      break;
    } catch (const std::exception& e) {
      out.reached = base + committed;
      if (failing == count) {  // not a unit: the commit
        out.commit_error = std::current_exception();
        break;
      }
      skip[failing] = true;
      out.failed.push_back(failing);
      if (!failed(failing, e)) limit = failing + 1;
    }
  }
  if (out.reached > limit) out.reached = limit;
  // A unit found failing in a slice whose retry was not committed is undecided again.
  std::erase_if(out.failed, [&out](std::size_t u) { return u >= out.reached; });
  std::sort(out.failed.begin(), out.failed.end());
  return out;
}

}  // namespace vm
