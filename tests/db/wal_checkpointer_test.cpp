// Checkpoints in the background: a user's commit after a sliced background write neither
// copies the journal into the file nor starts the journal afresh; the journal stays
// bounded over many slices, also while a user keeps writing between them, and when
// single commits fill it; the writer starts it afresh without waiting for a checkpoint
// under the lock; the checkpointer works while another thread holds the write lock; a
// writer's thread that ends still closes its connection; a run that ends with a checkpoint
// in flight leaves no checkpointer thread behind.
//
// The journal is observed in its index file (data/velmoran.db-shm): frames in the
// journal, frames copied into the file, and the salts, which change each time the
// journal starts afresh.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "core/stop_registry.h"
#include "db/db_pool.h"
#include "db/wal_checkpointer.h"
#include "db/write_lock.h"
#include "db/write_slices.h"
#include "db_test_fixture.h"

namespace vm::test {
namespace {

const QString kBody(3000, QLatin1Char('x'));  // a few pages a row
// The largest journal a run of slices may leave: it starts afresh once it has reached
// WAL_RESTART_FRAMES, and a try that users' commits or a busy checkpointer defeat is made
// again a slice later, so on a loaded machine it overshoots by some slices. Far below what
// the runs write, which a journal that never started afresh would hold.
constexpr std::uint32_t kJournalBound = WAL_RESTART_FRAMES + 2 * WAL_CHECKPOINT_FRAMES;

bool same_journal(const WalIndex& a, const WalIndex& b) { return a.salt1 == b.salt1 && a.salt2 == b.salt2; }

class WalCheckpoints : public DbTest {
 protected:
  void SetUp() override {
    auto c = get_connection();
    c->execute(QStringLiteral("CREATE TABLE t (item INTEGER PRIMARY KEY, body TEXT)"));
    c->execute(QStringLiteral("INSERT INTO t VALUES (-1, 'user')"));
    c->commit();
  }
  void TearDown() override { _db_pool_close_thread(); }

  // Inserts `count` wide rows from `from` on in slices of about `pages` pages; `seen`
  // hears of the journal at every call of the writer.
  static void write_rows(std::size_t from, std::size_t count, std::size_t pages,
                         const std::function<void(const WalIndex&)>& seen = {}) {
    write_in_slices(
        count,
        [&](DbCursor& cur, std::size_t a, std::size_t b) {
          if (seen) seen(_read_wal_index(get_connection()->raw()));
          for (std::size_t i = a; i < b; ++i)
            cur.execute(QStringLiteral("INSERT INTO t VALUES (?, ?)"), {qint64(from + i), kBody});
        },
        WriteSlices{std::chrono::milliseconds(25), 1, pages});
  }
};

// A user's single-row write under the lock, on a thread of its own as a pin on the GUI
// thread: the journal just before and after its commit, and what its thread did.
struct UserWrite {
  WalIndex before, after;
  WalThreadCounts counts;
  qint64 autocheckpoint = -1;
};

UserWrite user_write_once() {
  UserWrite w;
  WriteGuard g;
  auto c = get_connection();
  w.before = _read_wal_index(c->raw());
  c->execute(QStringLiteral("UPDATE t SET body = body || 'u' WHERE item = -1"));
  c->commit();
  w.after = _read_wal_index(c->raw());
  w.autocheckpoint = (*c->execute(QStringLiteral("PRAGMA wal_autocheckpoint")).fetchone())[0].toLongLong();
  c->close();
  return w;
}

UserWrite user_write() {
  UserWrite w;
  std::thread([&] {
    w = user_write_once();
    w.counts = wal_counts_of_this_thread();
    _db_pool_close_thread();
  }).join();
  return w;
}

TEST_F(WalCheckpoints, AUserCommitAfterSlicesNeitherCheckpointsNorStartsTheJournalAfresh) {
  write_rows(0, 60, 30);
  // The writer checkpointed after its last slice and then started the journal afresh
  // itself.
  const WalIndex done = _read_wal_index(get_connection()->raw());
  ASSERT_TRUE(done.ok);
  EXPECT_EQ(done.backfilled, 0u);

  const UserWrite w = user_write();
  ASSERT_TRUE(w.before.ok && w.after.ok);
  EXPECT_TRUE(same_journal(w.before, w.after)) << "the user's commit started the journal afresh";
  EXPECT_GT(w.after.frames, w.before.frames);
  EXPECT_EQ(w.after.backfilled, w.before.backfilled) << "the user's commit checkpointed";
  EXPECT_EQ(w.autocheckpoint, 0);
  EXPECT_EQ(w.counts.commits, 1);
  EXPECT_EQ(w.counts.checkpoints, 0);
}

TEST_F(WalCheckpoints, TheJournalStaysBoundedOverManySlicesAlsoWhileAUserKeepsWriting) {
  const qint64 page = (*get_connection()->execute(QStringLiteral("PRAGMA page_size")).fetchone())[0].toLongLong();
  constexpr std::size_t kRows = 4000;
  ASSERT_GT(qint64(kRows) * kBody.size() / page, qint64(kJournalBound) + WAL_RESTART_FRAMES);  // far more than the bound
  for (const bool user : {false, true}) {
    SCOPED_TRACE(user);
    std::atomic_bool writing{true};
    std::atomic<std::uint32_t> largest{0};
    const auto note = [&largest](const WalIndex& i) {
      if (i.ok) largest = std::max(largest.load(), i.frames);
    };
    int user_commits = 0, user_fresh_journals = 0;
    std::thread pins;
    if (user) {
      pins = std::thread([&] {
        while (writing.load()) {
          const UserWrite w = user_write_once();
          ++user_commits;
          if (!same_journal(w.before, w.after)) ++user_fresh_journals;
          note(w.after);
          std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a pace, not a wait
        }
        _db_pool_close_thread();
      });
    }
    write_rows(user ? kRows : 0, kRows, 30, note);
    writing = false;
    if (pins.joinable()) pins.join();
    EXPECT_LE(largest.load(), kJournalBound);
    EXPECT_EQ(user_fresh_journals, 0) << "of " << user_commits << " user commits";
    if (user) {
      EXPECT_GT(user_commits, 0);
    }
  }
}

TEST_F(WalCheckpoints, TheWriterStartsTheJournalAfreshWithNoCheckpointUnderTheLock) {
  // A user on the GUI thread (this one) commits once right after each slice of a writer
  // on a thread of its own, during the writer's hold on the journal: frames that the
  // writer must have copied before it can start the journal afresh.
  constexpr std::size_t kRows = 4000;
  std::mutex m;
  std::condition_variable cv;
  std::atomic_bool asked{false}, writing{true};
  std::atomic<std::uint32_t> largest{0};
  int fresh_journals = 0;
  WalIndex last = _read_wal_index(get_connection()->raw());
  const std::uint64_t under_lock = _checkpoints_waited_for_under_the_lock();
  std::thread writer([&] {
    write_in_slices(
        kRows,
        [&](DbCursor& cur, std::size_t a, std::size_t b) {
          const WalIndex now = _read_wal_index(get_connection()->raw());
          if (now.ok) largest = std::max(largest.load(), now.frames);
          if (now.ok && last.ok && !same_journal(now, last)) ++fresh_journals;
          last = now;
          if (!asked.exchange(true)) {
            std::lock_guard<std::mutex> g(m);
            cv.notify_all();
          }
          // The user's commit comes once this slice has let go of the lock.
          while (asked.load() && !DB_WRITE_LOCK.has_waiters()) std::this_thread::yield();
          for (std::size_t i = a; i < b; ++i)
            cur.execute(QStringLiteral("INSERT INTO t VALUES (?, ?)"), {qint64(i), kBody});
        },
        WriteSlices{std::chrono::milliseconds(25), 1, 30});
    _db_pool_close_thread();
    std::lock_guard<std::mutex> g(m);
    writing = false;
    cv.notify_all();
  });
  int user_commits = 0, user_fresh_journals = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> l(m);
      cv.wait(l, [&] { return asked.load() || !writing.load(); });
      if (!asked.load()) break;
    }
    const UserWrite w = user_write_once();
    ++user_commits;
    if (!same_journal(w.before, w.after)) ++user_fresh_journals;
    asked = false;
  }
  writer.join();
  EXPECT_GE(fresh_journals, 2) << "the journal never started afresh";
  EXPECT_LE(largest.load(), kJournalBound);
  EXPECT_GT(user_commits, 0);
  EXPECT_EQ(user_fresh_journals, 0) << "of " << user_commits << " user commits";
  EXPECT_EQ(_checkpoints_waited_for_under_the_lock() - under_lock, 0u) << "checkpoints waited for under the lock";
}

TEST_F(WalCheckpoints, SingleCommitsPastTheJournalsSizeGetItCheckpointedAndStartedAfresh) {
  // A worker that commits one row after the other and never pauses.
  bool copied = false, fresh = false;
  std::uint32_t first_copy_at = 0;
  qint64 checkpoints_here = -1;
  std::thread([&] {
    auto c = get_connection();
    const WalIndex start = _read_wal_index(c->raw());
    WalIndex before = start;
    // Each commit adds a few frames; nobody asks for a checkpoint but the journal's size.
    for (int i = 0; i < 40 * WAL_CHECKPOINT_FRAMES && !fresh; ++i) {
      {
        WriteGuard g;
        c->execute(QStringLiteral("INSERT INTO t VALUES (?, ?)"), {qint64(i), kBody});
        c->commit();
      }
      const WalIndex now = _read_wal_index(c->raw());
      fresh = !same_journal(start, now);
      // On a busy machine the whole copy can fall between two commits, and the second one
      // starts the journal afresh: the copy was then of the journal as it was before.
      if ((now.backfilled > 0 || fresh) && !copied) {
        copied = true;
        first_copy_at = fresh ? before.frames : now.frames;
      }
      before = now;
    }
    checkpoints_here = wal_counts_of_this_thread().checkpoints;
    _db_pool_close_thread();
  }).join();
  EXPECT_TRUE(copied);
  EXPECT_GE(first_copy_at, std::uint32_t(WAL_CHECKPOINT_FRAMES));
  EXPECT_TRUE(fresh);
  EXPECT_EQ(checkpoints_here, 0);
}

TEST_F(WalCheckpoints, TheCheckpointerWorksWhileAnotherThreadHoldsTheWriteLock) {
  std::unique_lock<TimedWriteLock> held(DB_WRITE_LOCK);
  {
    auto c = get_connection();
    c->execute(QStringLiteral("INSERT INTO t VALUES (1, ?)"), {kBody});
    c->commit();
  }
  std::promise<CheckpointResult> asked;
  std::future<CheckpointResult> answer = asked.get_future();
  std::thread other([&] { asked.set_value(checkpoint_and_wait()); });
  // A checkpointer that took the lock would wait for this thread: the wait is bounded
  // only so that such a fault fails the test instead of hanging it.
  EXPECT_EQ(answer.wait_for(std::chrono::minutes(1)), std::future_status::ready);
  held.unlock();  // a faulty checkpointer goes on, and the thread ends
  other.join();
  const CheckpointResult r = answer.get();
  EXPECT_TRUE(r.complete());
  EXPECT_GT(r.log_frames, 0);
  EXPECT_EQ(wal_counts_of_this_thread().checkpoints, 0);
}

TEST_F(WalCheckpoints, AWriterThreadThatEndsClosesItsConnection) {
  PooledConnectionPtr theirs;
  const std::size_t listed = _db_pool_count();
  std::thread([&] {
    write_rows(0, 20, 30);
    theirs = get_connection();
  }).join();
  ASSERT_TRUE(theirs);
  EXPECT_TRUE(theirs->raw().is_closed());
  EXPECT_FALSE(_db_pool_contains(theirs));
  EXPECT_EQ(_db_pool_count(), listed);
  // Its rows are there, and its pauses left nothing open that would keep a writer out.
  auto c = get_connection();
  EXPECT_EQ((*c->execute(QStringLiteral("SELECT count(*) FROM t WHERE item >= 0")).fetchone())[0].toInt(), 20);
  WriteGuard g;
  c->execute(QStringLiteral("DELETE FROM t WHERE item >= 0"));
  c->commit();
}

// The threads of this process named `name` (a thread's name as the system shows it).
int threads_named(const QString& name) {
  int n = 0;
  for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(QStringLiteral("/proc/self/task/") + task + QStringLiteral("/comm"));
    if (comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll()).trimmed() == name) ++n;
  }
  return n;
}

// A checkpoint held inside the checkpointer until `release`.
struct HeldCheckpoint {
  std::mutex m;
  std::condition_variable cv;
  bool entered = false, released = false;
  HeldCheckpoint() {
    _set_checkpoint_hook([this] {
      std::unique_lock<std::mutex> l(m);
      entered = true;
      cv.notify_all();
      cv.wait(l, [this] { return released; });
    });
  }
  ~HeldCheckpoint() {
    release();
    _set_checkpoint_hook({});
  }
  bool wait_entered() {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, std::chrono::minutes(1), [this] { return entered; });
  }
  void release() {
    std::lock_guard<std::mutex> g(m);
    released = true;
    cv.notify_all();
  }
};

TEST_F(WalCheckpoints, TheCloseOfTheWindowStopsTheCheckpointerLastAndGivesUpOnAHeldOneAtItsBound) {
  _db_pool_close_all();
  ASSERT_FALSE(_wal_checkpointer_running());
  StopRegistry registry;
  StopRegistry* before = StopRegistry::current();
  StopRegistry::set_current(&registry);
  write_rows(0, 20, 30);
  HeldCheckpoint held;
  request_checkpoint();
  ASSERT_TRUE(held.wait_entered());
  EXPECT_EQ(registry.stop_all(QDeadlineTimer(50)), QStringList{QStringLiteral("Checkpointer")});
  StopRegistry::set_current(before);
  EXPECT_EQ(checkpoint_and_wait().ran, false);  // a stopping checkpointer takes no more
  held.release();
  _db_pool_close_all();
  EXPECT_FALSE(_wal_checkpointer_running());
  EXPECT_EQ(threads_named(QStringLiteral("vm-checkpoint")), 0);
  // The next database work starts it afresh.
  EXPECT_TRUE(checkpoint_and_wait().ran);
}

TEST_F(WalCheckpoints, ClosingTheDatabaseWithACheckpointInFlightJoinsItsThread) {
  write_rows(0, 20, 30);
  HeldCheckpoint held;
  request_checkpoint();
  ASSERT_TRUE(held.wait_entered());
  ASSERT_EQ(threads_named(QStringLiteral("vm-checkpoint")), 1);
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    _db_pool_close_all();
    closed = true;
  });
  EXPECT_FALSE(closed.load());  // the close waits for the checkpoint, which holds
  held.release();
  closer.join();
  // Nothing of the checkpointer runs once the database has closed: a process may end here.
  EXPECT_FALSE(_wal_checkpointer_running());
  EXPECT_EQ(threads_named(QStringLiteral("vm-checkpoint")), 0);
}

}  // namespace
}  // namespace vm::test
