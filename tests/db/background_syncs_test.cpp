// No sync under DB_WRITE_LOCK in the background: a sliced write, while a user commits
// between its slices, and a snapshot taken while a user commits, sync the journal and the file only where no holder of the lock waits for it,
// so a user's single-row write never waits for the disk. Every sync SQLite makes is seen
// through a file layer of the test's (sync_probe_vfs.h).
#include <gtest/gtest.h>

#include <QDir>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "db/backup.h"
#include "db/db_pool.h"
#include "db/wal_checkpointer.h"
#include "db/write_lock.h"
#include "db/write_slices.h"
#include "db_test_fixture.h"
#include "sync_probe_vfs.h"

namespace vm::test {
namespace {

const QString kBody(3000, QLatin1Char('x'));  // a few pages a row

class BackgroundSyncs : public DbTest {
 protected:
  void SetUp() override {
    auto c = get_connection();
    c->execute(QStringLiteral("CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT)"));
    c->execute(QStringLiteral("CREATE TABLE t (item INTEGER PRIMARY KEY, body TEXT)"));
    c->execute(QStringLiteral("INSERT INTO t VALUES (-1, 'user')"));
    c->commit();
    c->close();
    probe_.clear();
  }
  void TearDown() override { _db_pool_close_all(); }

  // The files of the syncs that `under` says a holder of the lock waited for.
  template <class Pred>
  QStringList synced(Pred&& under) const {
    QStringList out;
    for (const auto& s : probe_.syncs())
      if (under(s)) out << QDir::current().relativeFilePath(s.file);
    return out;
  }

  // TearDown closes every connection it opened before it goes.
  SyncProbeVfs probe_;
};

// A user's single-row write, as a pin on the GUI thread makes it, every millisecond
// while `writing` holds.
void user_writes(const std::atomic_bool& writing, std::atomic<int>& commits) {
  while (writing.load()) {
    {
      WriteGuard g;
      auto c = get_connection();
      c->execute(QStringLiteral("UPDATE t SET body = body || 'u' WHERE item = -1"));
      c->commit();
    }
    ++commits;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a pace, not a wait
  }
  _db_pool_close_thread();
}

TEST_F(BackgroundSyncs, ASlicedWriteSyncsOnlyOutsideTheLockWhileAUserCommitsBetweenItsSlices) {
  const qint64 page = (*get_connection()->execute(QStringLiteral("PRAGMA page_size")).fetchone())[0].toLongLong();
  constexpr std::size_t kRows = 4000;
  ASSERT_GT(qint64(kRows) * kBody.size() / page, 2 * WAL_RESTART_FRAMES);  // the journal starts afresh during the run
  // A user on this thread commits once as each slice of a writer on a thread of its own
  // lets go of the lock.
  std::mutex m;
  std::condition_variable cv;
  std::atomic_bool asked{false}, writing{true};
  const std::uint64_t waited = _checkpoints_waited_for_under_the_lock();
  std::thread::id writer_id;
  std::thread writer([&] {
    writer_id = std::this_thread::get_id();
    write_in_slices(
        kRows,
        [&](DbCursor& cur, std::size_t a, std::size_t b) {
          if (!asked.exchange(true)) {
            std::lock_guard<std::mutex> g(m);
            cv.notify_all();
          }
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
  int user_commits = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> l(m);
      cv.wait(l, [&] { return asked.load() || !writing.load(); });
      if (!asked.load()) break;
    }
    {
      WriteGuard g;
      auto c = get_connection();
      c->execute(QStringLiteral("UPDATE t SET body = body || 'u' WHERE item = -1"));
      c->commit();
    }
    ++user_commits;
    asked = false;
  }
  writer.join();
  EXPECT_GT(user_commits, 0);
  EXPECT_FALSE(synced([](const SyncProbeVfs::Sync&) { return true; }).isEmpty()) << "the checkpoints synced nothing";
  // Its own syncs with the lock held, and the checkpoints it waited for under it.
  EXPECT_EQ(synced([&](const SyncProbeVfs::Sync& s) { return s.thread == writer_id && s.mine; }), QStringList());
  EXPECT_EQ(_checkpoints_waited_for_under_the_lock() - waited, 0u);
  EXPECT_EQ((*get_connection()->execute(QStringLiteral("SELECT count(*) FROM t")).fetchone())[0].toLongLong(),
            qint64(kRows) + 1);
}

TEST_F(BackgroundSyncs, ASnapshotSyncsOnlyOutsideTheLockWhileAUserCommits) {
  QString me;
  {
    WriteGuard g;
    me = DB_WRITE_LOCK.owner();
  }
  std::atomic_bool writing{true};
  std::atomic<int> commits{0};
  std::thread user(user_writes, std::cref(writing), std::ref(commits));
  while (commits.load() < 20) std::this_thread::yield();
  probe_.clear();
  const QString target = QDir::current().absoluteFilePath(QStringLiteral("copy.db"));
  EXPECT_NO_THROW(export_verified_copy(target));
  EXPECT_FALSE(probe_.syncs().empty());
  EXPECT_EQ(synced([&](const SyncProbeVfs::Sync& s) { return s.holder == me; }), QStringList());
  // The user's commits after the snapshot append to the journal that the snapshot
  // started afresh: they pay no sync of a new journal's header.
  probe_.clear();
  const int before = commits.load();
  while (commits.load() < before + 3) std::this_thread::yield();
  writing = false;
  user.join();
  EXPECT_EQ(synced([](const SyncProbeVfs::Sync& s) { return s.mine; }), QStringList()) << "a user's commit synced";
}

}  // namespace
}  // namespace vm::test
