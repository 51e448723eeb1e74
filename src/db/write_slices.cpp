#include "db/write_slices.h"

#include <QElapsedTimer>
#include <algorithm>
#include <thread>

#include "db/db_pool.h"
#include "db/write_lock.h"

namespace vm {

namespace {

// One slice from `from` on: one transaction under DB_WRITE_LOCK; returns where it ended.
std::size_t write_slice(std::size_t from, std::size_t count, std::size_t step,
                        const std::function<void(DbCursor&, std::size_t, std::size_t)>& write,
                        std::chrono::milliseconds budget, const std::atomic_bool* stop) {
  WriteGuard guard;
  PooledConnectionPtr conn = get_connection();
  std::size_t at = from;
  try {
    DbCursor cur = conn->cursor();
    QElapsedTimer held;
    held.start();
    do {
      const std::size_t to = std::min(count, at + step);
      write(cur, at, to);
      at = to;
    } while (at < count && held.elapsed() < budget.count() && !(stop && stop->load()));
    conn->commit();
  } catch (...) {
    try {
      conn->rollback();
    } catch (...) {
    }
    conn->close();
    throw;
  }
  conn->close();
  return at;
}

}  // namespace

std::size_t write_in_slices(std::size_t count, const std::function<void(DbCursor&, std::size_t, std::size_t)>& write,
                            const WriteSlices& slices, const std::atomic_bool* stop, std::size_t* committed) {
  const std::size_t step = std::max<std::size_t>(1, slices.step);
  std::size_t done = 0;
  if (committed) *committed = 0;
  while (done < count) {
    if (stop && stop->load()) break;
    done = write_slice(done, count, step, write, slices.budget, stop);
    if (committed) *committed = done;
    // The slice's pages go into the database file here, on this thread and outside the
    // lock, rather than in the automatic checkpoint of the next commit, which may be a
    // user's pin.
    try {
      PooledConnectionPtr conn = get_connection();
      conn->execute(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")).fetchall();
      conn->close();
    } catch (const std::exception&) {
      // A checkpoint left for later costs time, not data.
    }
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
