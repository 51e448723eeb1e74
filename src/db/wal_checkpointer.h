#pragma once
// Checkpoints belong to the background. Every connection that writes the customer
// database commits with the journal's automatic checkpoint off (`_watch_wal`): no commit
// copies the journal into the database file, so a user's single-row write never pays for
// the pages of a long background write. One thread, the checkpointer, does the copying,
// on a connection of its own and never under DB_WRITE_LOCK, which it does not take:
//  - when a commit leaves the journal at WAL_CHECKPOINT_FRAMES frames or more, so the
//    journal stays bounded whoever writes (past WAL_RESTART_FRAMES, a background thread
//    that commits waits for a checkpoint once it has let go of the lock: writers that
//    never pause would keep any checkpoint from finishing; not while a sliced writer
//    holds the journal, which it then starts afresh itself);
//  - between the slices of a background write (write_slices.h), whose writer makes the
//    first commit after a checkpoint itself: that commit starts the journal afresh and
//    pays its sync;
//  - for the backup, before its copy.
#include <QString>
#include <cstdint>
#include <functional>

#include "db/db.h"

namespace vm {

// The journal's size, in frames (pages), past which a commit asks for a checkpoint:
// SQLite's own automatic checkpoint size.
inline constexpr int WAL_CHECKPOINT_FRAMES = 1000;
// The journal's size, in frames, at which a background writer starts it afresh: each
// time costs a sync with the lock held, which a busy disk may make long, so not at every
// checkpoint.
inline constexpr int WAL_RESTART_FRAMES = 4 * WAL_CHECKPOINT_FRAMES;
// The most frames a checkpoint copies while a background writer holds the lock for it:
// the few that users wrote while a passive checkpoint ran, once such frames have kept
// the writer from starting the journal afresh before (write_slices.cpp).
inline constexpr int WAL_FINISH_FRAMES = 256;

// Turns the automatic checkpoint of `conn` off and watches the journal's size after each
// of its commits. Every pooled connection and the schema run's connection get it.
void _watch_wal(DbConnection& conn);

enum class CheckpointMode {
  Passive,   // copies what no reader still needs; never waits
  Truncate,  // copies everything and empties the journal file, waiting for readers (busy timeout)
};

struct CheckpointResult {
  bool ran = false;          // false: no database file, or it could not be opened or checkpointed
  bool busy = false;         // a reader or another checkpoint kept it from finishing
  qint64 log_frames = -1;    // frames in the journal
  qint64 checkpointed = -1;  // of them, copied into the database file
  // Every frame that the journal held when it began is in the database file: the next
  // write transaction starts the journal afresh (unless a reader of an older state still
  // runs, or a commit during the copy added frames, which the journal's index then shows
  // as not copied; SQLite then leaves the database file unsynced).
  bool complete() const { return ran && !busy && log_frames == checkpointed; }
};

// Asks the checkpointer for a checkpoint and returns at once.
void request_checkpoint();

// Asks for one and waits until a checkpoint that began after the call has ended; its
// result. Safe under DB_WRITE_LOCK, which the checkpointer never takes.
CheckpointResult checkpoint_and_wait(CheckpointMode mode = CheckpointMode::Passive);
// The same when the checkpointer has nothing to do: a caller that holds the lock never
// waits for a long checkpoint that someone else asked for. Did not run otherwise.
CheckpointResult checkpoint_and_wait_if_idle();

// A background writer's hold on the journal: a read transaction on a connection of the
// writer's own, begun under DB_WRITE_LOCK right after one of its commits and ended
// under it. While it lasts no commit can start the journal afresh (SQLite does that only
// when no reader holds an older state), so users' commits and the writer's own append to
// the journal and sync nothing, and the writer chooses when the journal starts afresh:
// in a commit of its own, after a checkpoint.
class JournalPause {
 public:
  JournalPause() = default;
  ~JournalPause() { end(); }
  JournalPause(const JournalPause&) = delete;
  JournalPause& operator=(const JournalPause&) = delete;
  // `conn` must be out of any transaction; a failure leaves no pause.
  void begin(const std::shared_ptr<DbConnection>& conn);
  void end() noexcept;
  bool active() const { return conn_ != nullptr; }

 private:
  std::shared_ptr<DbConnection> conn_;
};

// DB_WRITE_LOCK calls it on the thread that has just let go of it.
void _after_db_write_lock() noexcept;

// Closes the checkpointer's connection and ends its thread, waiting for the checkpoint in
// flight (with _db_pool_close_all); checkpoints asked for before are dropped, a later
// request starts it afresh. While it runs, the thread is registered with the current stop
// registry, which stops and joins it after the other work.
void _wal_checkpointer_close() noexcept;
// Whether its thread runs (started and not yet joined); for tests.
bool _wal_checkpointer_running();
// Tests: called by the checkpointer's thread before each checkpoint; empty for none.
void _set_checkpoint_hook(std::function<void()> hook);

// What the calling thread's watched connections did: their commits, the journal's frames
// after the latest, and the checkpoints this thread ran (only the checkpointer runs any).
struct WalThreadCounts {
  qint64 commits = 0;
  qint64 last_frames = -1;
  qint64 checkpoints = 0;
};
WalThreadCounts wal_counts_of_this_thread();

// Checkpoints waited for by a thread that held DB_WRITE_LOCK meanwhile (the backup's
// truncation is one); for tests.
std::uint64_t _checkpoints_waited_for_under_the_lock();
// Whether such a thread waits for one now; for tests.
bool _checkpoint_waited_for_under_the_lock_now();

// The journal's index (`<db>-shm`) as `conn`, a connection of the calling thread in WAL
// mode, sees it (the sliced writer, the backup, tests and benchmarks): frames in the
// journal, frames copied, and the salts that change each time it starts afresh. Read
// through SQLite's own mapping of the file: a descriptor of ours on it, once closed, would
// drop every lock the process holds there, and another program opening the database would
// then take itself for its only user and rebuild the index under our connections.
struct WalIndex {
  bool ok = false;
  std::uint32_t frames = 0, backfilled = 0, salt1 = 0, salt2 = 0;
};
WalIndex _read_wal_index(DbConnection& conn);

}  // namespace vm
