#include "db/write_slices.h"

#include <QElapsedTimer>
#include <sqlcipher/sqlite3.h>
#include <algorithm>
#include <optional>
#include <thread>

#include "db/db_driver.h"
#include "db/db_pool.h"
#include "db/wal_checkpointer.h"
#include "db/write_lock.h"
#include "db/write_transaction.h"

namespace vm {

namespace {

// Pages this connection has written to the journal so far.
qint64 pages_written(DbConnection& conn) {
  int now = 0, high = 0;
  if (sqlite3_db_status(conn.handle(), SQLITE_DBSTATUS_CACHE_WRITE, &now, &high, 0) != SQLITE_OK) return 0;
  return now;
}

double ms_of(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

struct Slice {
  std::size_t end = 0;    // where it ended
  qint64 pages = 0;       // pages its commit wrote
  double commit_ms = 0;   // how long its commit took
  double hold_ms = 0;     // how long it held the lock, its commit included
};

// A hold of DB_WRITE_LOCK whose length raises `longest` (milliseconds) when it ends.
class TimedHold {
 public:
  explicit TimedHold(double& longest) : longest_(longest) { held_.start(); }
  ~TimedHold() { longest_ = std::max(longest_, ms_of(held_)); }
  TimedHold(const TimedHold&) = delete;
  TimedHold& operator=(const TimedHold&) = delete;

 private:
  WriteGuard guard_;
  QElapsedTimer held_;
  double& longest_;
};

// The writer's hold on the journal (JournalPause) on a connection of its own beside the
// pooled one, renewed under the lock after each slice's commit: while it lasts no commit
// starts the journal afresh, the writer's own slices neither, so their commits write no
// journal header and sync nothing. Once the journal has reached WAL_RESTART_FRAMES, the
// writer starts it afresh itself (start_afresh).
struct Pause {
  std::shared_ptr<DbConnection> reader;  // none: slices without pauses
  JournalPause journal;
  bool tried = false;  // a user's commit kept the latest try from starting the journal afresh
  double longest_hold_ms = 0;  // of the holds of the lock for starting the journal afresh
  ~Pause() {
    journal.end();
    if (reader) {
      try {
        reader->close();
      } catch (...) {
      }
    }
  }
  // Under the lock: the hold moves to the journal's end.
  void renew() {
    journal.end();
    try {
      journal.begin(reader);
    } catch (const std::exception&) {
      // Without it a user's commit may be the one that starts the journal afresh.
    }
  }
};

// Syncs the database file of `conn`, the calling thread's own connection.
void sync_database_file(DbConnection& conn) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(conn.handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK) return;
  if (file && file->pMethods) file->pMethods->xSync(file, SQLITE_SYNC_NORMAL);
}

// A commit of nothing (page 1 rewritten unchanged): on a journal copied to its end with no
// reader in it, it starts the journal afresh.
void restart_journal(DbConnection& conn) {
  const std::optional<DbRow> v = conn.execute(QStringLiteral("PRAGMA user_version")).fetchone();
  conn.execute(QStringLiteral("PRAGMA user_version = %1").arg(v ? (*v)[0].toLongLong() : 0));
}

// One slice from `from` on, of at most `most` items: one transaction under
// DB_WRITE_LOCK, whose work ends once it and a commit as long as `commit_ms` would fill
// `budget`.
Slice write_slice(std::size_t from, std::size_t count, std::size_t step, std::size_t most, const SliceFn& write,
                  const SliceFn& end_slice, std::chrono::milliseconds budget, double commit_ms,
                  const std::atomic_bool* stop, Pause* pause) {
  PooledConnectionPtr conn = get_connection();
  // The connection first, then the lock; a slice that throws is rolled back when the
  // transaction ends, and the lock is held until the slice's end.
  WriteTransaction tx([&conn] { return conn; });
  QElapsedTimer held;
  held.start();
  Slice out;
  std::size_t at = from;
  const std::size_t last = std::min(count, from + std::max(most, step));
  DbCursor cur = tx.cursor();
  do {
    const std::size_t to = std::min(last, at + step);
    write(cur, at, to);
    at = to;
  } while (at < last && ms_of(held) + commit_ms < double(budget.count()) && !(stop && stop->load()));
  if (end_slice) end_slice(cur, from, at);
  const qint64 before = pages_written(tx->raw());
  QElapsedTimer committing;
  committing.start();
  tx.commit();
  out.commit_ms = ms_of(committing);
  out.pages = pages_written(tx->raw()) - before;
  // Begun while the slice's pages are not yet copied, so it holds the journal.
  if (pause && pause->reader) {
    pause->renew();
    // The checkpointer may have copied them already, on a busy machine even before the
    // hold moved: a hold on a journal copied to its end holds nothing, and the next commit,
    // perhaps a user's, would start the journal afresh. The writer does it now itself.
    const WalIndex now = _read_wal_index(tx->raw());
    if (now.ok && now.frames > 0 && now.frames == now.backfilled) {
      pause->journal.end();
      restart_journal(tx->raw());
      pause->renew();
    }
  }
  out.end = at;
  out.hold_ms = ms_of(held);
  return out;
}

// The writer starts the journal afresh itself, so that no user's commit pays for it, and
// with no checkpoint under the lock: its hold on the journal moves to the journal's end
// (in a short hold of the lock), the checkpointer copies the journal up to there outside
// the lock, and then, under the lock, the hold ends and the writer makes a commit of
// nothing (page 1 rewritten unchanged) that starts the journal afresh. The sync of the
// journal's new header in that commit is the one sync left under the lock: SQLite needs
// it to reach the disk before the frames that overwrite the old ones, or a power loss
// could bring old frames back over a newer database file.
// A user's commit after the move leaves frames that are not copied: the hold is taken
// again and the writer tries later. With `finish` such frames, if few, are copied under
// the lock (users who commit all the time would otherwise keep the journal from ever
// starting afresh), after the pages copied before them were synced outside it. True when
// the journal started afresh.
bool start_afresh(Pause& pause, bool finish) {
  try {
    PooledConnectionPtr conn = get_connection();
    {
      const TimedHold hold(pause.longest_hold_ms);
      pause.renew();
    }
    const CheckpointResult ck = checkpoint_and_wait();
    if (!ck.ran || (!finish && !ck.complete())) return false;
    // A copy that users' commits overtook leaves the database file unsynced (SQLite syncs
    // it only when the copy reached the journal's end), and with it the pages of every
    // copy between the slices. They are synced here, so that the copy under the lock
    // syncs the users' few pages only: on a busy disk the sync of a whole journal's pages
    // takes many times as long.
    // A sync that fails here is made again, and fails, in the copy under the lock.
    if (finish) {
      const WalIndex left = _read_wal_index(conn->raw());
      if (left.ok && left.frames != left.backfilled && left.frames - left.backfilled <= std::uint32_t(WAL_FINISH_FRAMES))
        sync_database_file(conn->raw());
    }
    const TimedHold hold(pause.longest_hold_ms);
    const WalIndex now = _read_wal_index(conn->raw());
    if (!now.ok) return false;
    if (now.frames != now.backfilled) {
      if (!finish || now.frames - now.backfilled > std::uint32_t(WAL_FINISH_FRAMES)) return false;
      pause.journal.end();
      if (!checkpoint_and_wait_if_idle().complete()) {
        pause.renew();
        return false;
      }
    }
    pause.journal.end();
    restart_journal(conn->raw());
    conn->close();
    if (wal_counts_of_this_thread().last_frames <= qint64(now.frames)) return true;
    // Someone else's read of an older state kept SQLite from starting it afresh: the
    // commit only appended its frame.
    pause.renew();
  } catch (const std::exception&) {
    // Then a later writer starts the journal afresh: it costs that writer a sync, no data.
  }
  return false;
}

// Writers waiting for the lock go first: the writer would take it again at once, before
// a waiter woken on a busy machine gets to run.
void let_waiters_go() {
  for (int i = 0; i < 100 && DB_WRITE_LOCK.has_waiters(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Outside the lock, after a slice: waiters go first, and the checkpointer copies the
// slices' pages while the next slice is written. Once the journal has reached
// WAL_RESTART_FRAMES the writer waits for the copy and starts the journal afresh; if a
// user's commit came in between, it tries again after the next slice, and then also
// when that means copying a user's few frames under the lock.
void between_slices(Pause& pause) {
  let_waiters_go();
  if (!pause.reader || wal_counts_of_this_thread().last_frames < WAL_RESTART_FRAMES) {
    request_checkpoint();
    return;
  }
  pause.tried = !start_afresh(pause, pause.tried);
  let_waiters_go();
}

}  // namespace

struct SliceWriter::Run {
  WriteSlices slices;
  const std::atomic_bool* stop = nullptr;
  // Items a slice may take under its page bound, from the pages per item of the slice
  // before, at most twice as many as it took (its items may have written next to nothing);
  // the first slice is one step, to learn them. 0 until then.
  std::size_t most = 0;
  double commit_ms = 0;
  bool wrote = false;
  // Opened with the first slice: a writer inside the lock cannot let go of it between its
  // slices, and then has no pause.
  bool begun = false;
  std::optional<Pause> pause;
  Holds longest;
};

SliceWriter::SliceWriter(const WriteSlices& slices, const std::atomic_bool* stop) : run_(std::make_unique<Run>()) {
  run_->slices = slices;
  run_->stop = stop;
}

SliceWriter::~SliceWriter() { finish(); }

std::size_t SliceWriter::write(std::size_t count, const SliceFn& write, std::size_t* committed,
                               const SliceFn& end_slice) {
  Run& r = *run_;
  const std::size_t step = std::max<std::size_t>(1, r.slices.step);
  std::size_t done = 0;
  if (committed) *committed = 0;
  if (count > 0 && !r.begun) {
    r.begun = true;
    if (!DB_WRITE_LOCK.held_by_current_thread()) {
      r.pause.emplace();
      try {
        r.pause->reader = _open_raw_connection();
      } catch (const std::exception&) {
        // Slices and checkpoints without the pause.
      }
    }
  }
  Pause* pause = r.pause ? &*r.pause : nullptr;
  while (done < count) {
    if (r.stop && r.stop->load()) break;
    const std::size_t most = r.slices.pages ? (r.most ? r.most : step) : count;
    const Slice slice =
        write_slice(done, count, step, most, write, end_slice, r.slices.budget, r.commit_ms, r.stop, pause);
    if (r.slices.pages && slice.end > done) {
      const double per_item = std::max(1.0, double(slice.pages)) / double(slice.end - done);
      const std::size_t fits = std::size_t(double(r.slices.pages) / per_item);
      r.most = std::max(step, std::min(fits, 2 * (slice.end - done)));
    }
    r.commit_ms = slice.commit_ms;
    r.longest.slice_ms = std::max(r.longest.slice_ms, slice.hold_ms);
    r.longest.commit_ms = std::max(r.longest.commit_ms, slice.commit_ms);
    r.wrote = r.wrote || slice.end > done;
    done = slice.end;
    if (committed) *committed = done;
    if (pause) between_slices(*pause);
  }
  return done;
}

void SliceWriter::finish() noexcept {
  Run& r = *run_;
  // The first commit after the last checkpoint is the writer's.
  if (r.pause && r.pause->reader && r.wrote && r.pause->journal.active() && !start_afresh(*r.pause, r.pause->tried))
    start_afresh(*r.pause, true);
  r.longest = longest();
  r.pause.reset();
  r.begun = false;
  r.wrote = false;
}

SliceWriter::Holds SliceWriter::longest() const {
  Holds out = run_->longest;
  if (run_->pause) out.restart_ms = std::max(out.restart_ms, run_->pause->longest_hold_ms);
  return out;
}

std::size_t write_in_slices(std::size_t count, const SliceFn& write, const WriteSlices& slices,
                            const std::atomic_bool* stop, std::size_t* committed) {
  SliceWriter writer(slices, stop);
  return writer.write(count, write, committed);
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
  SliceWriter writer(slices, stop);
  while (out.reached < limit && !(stop && stop->load())) {
    const std::size_t base = out.reached;
    std::size_t committed = 0;
    std::size_t failing = count;
    try {
      writer.write(
          limit - base,
          [&](DbCursor& cur, std::size_t from, std::size_t to) {
            for (std::size_t u = base + from; u < base + to; ++u) {
              if (skip[u]) continue;
              failing = u;
              unit(cur, u);
              failing = count;
            }
          },
          &committed);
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
