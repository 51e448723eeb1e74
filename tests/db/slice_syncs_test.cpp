// What a sliced background writer makes the disk do while it holds DB_WRITE_LOCK. When
// users' commits overtake its copy of the journal outside the lock, it copies their few
// frames under the lock before it starts the journal afresh; the syncs it waits for there
// bring only those frames to the disk, never the pages of its own slices that the copies
// outside the lock wrote into the database file: on a busy disk that sync is what a
// user's click would wait for. Every sync SQLite makes is seen through a file layer of
// the test's (sync_probe_vfs.h).
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "db/db_pool.h"
#include "db/wal_checkpointer.h"
#include "db/write_lock.h"
#include "db/write_slices.h"
#include "db_test_fixture.h"
#include "sync_probe_vfs.h"

namespace vm::test {
namespace {

const QString kBody(3000, QLatin1Char('x'));  // a few pages a row

class SliceSyncs : public DbTest {
 protected:
  void SetUp() override {
    auto c = get_connection();
    c->execute(QStringLiteral("CREATE TABLE t (item INTEGER PRIMARY KEY, body TEXT)"));
    c->execute(QStringLiteral("INSERT INTO t VALUES (-1, 'user')"));
    c->commit();
    page_ = (*c->execute(QStringLiteral("PRAGMA page_size")).fetchone())[0].toLongLong();
    c->close();
  }
  void TearDown() override {
    _set_checkpoint_hook({});
    probe_.set_write_hook({});
    _db_pool_close_all();
  }

  qint64 page_ = 0;
  // TearDown closes every connection it opened before it goes.
  SyncProbeVfs probe_;
};

TEST_F(SliceSyncs, TheSyncsAWriterWaitsForUnderTheLockCarryOnlyTheUsersFewFrames) {
  constexpr std::size_t kRows = 4000;
  ASSERT_GT(qint64(kRows) * kBody.size() / page_, 2 * WAL_RESTART_FRAMES);  // the run starts the journal afresh
  const QString db = QFileInfo(DB_PATH).absoluteFilePath();
  // Each checkpoint that begins while nobody holds the lock is overtaken by a user's
  // commit on the GUI thread (this one), made while it copies its first page.
  std::mutex m;
  std::condition_variable cv;
  bool asked = false, answered = false, writing = true;
  std::atomic<std::thread::id> checkpointer{};
  std::atomic_bool disturb{false};
  _set_checkpoint_hook([&] {
    checkpointer = std::this_thread::get_id();
    disturb = true;
  });
  probe_.set_write_hook([&](const QString& file) {
    if (std::this_thread::get_id() != checkpointer.load() || file != db) return;
    // A holder of the lock may wait for this checkpoint: a user's commit would wait for it.
    if (DB_WRITE_LOCK.depth() > 0 || !disturb.exchange(false)) return;
    std::unique_lock<std::mutex> l(m);
    asked = true;
    cv.notify_all();
    cv.wait(l, [&] { return answered || !writing; });
    answered = false;
  });
  const QString writer_name = QStringLiteral("slice-writer");
  std::thread writer([&] {
    QThread::currentThread()->setObjectName(writer_name);
    write_in_slices(
        kRows,
        [&](DbCursor& cur, std::size_t a, std::size_t b) {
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
      cv.wait(l, [&] { return asked || !writing; });
      if (!asked) break;
      asked = false;
    }
    {
      WriteGuard g;
      auto c = get_connection();
      c->execute(QStringLiteral("UPDATE t SET body = body || 'u' WHERE item = -1"));
      c->commit();
      c->close();
    }
    ++user_commits;
    std::lock_guard<std::mutex> g(m);
    answered = true;
    cv.notify_all();
  }
  writer.join();
  // A checkpoint still in flight ends (its hook no longer waits) before the hooks go.
  _wal_checkpointer_close();
  _set_checkpoint_hook({});
  probe_.set_write_hook({});

  // The users' frames, as many as the writer copies under the lock at most.
  const qint64 most = qint64(WAL_FINISH_FRAMES) * (page_ + 24) + 32;
  int database_syncs = 0;
  for (const SyncProbeVfs::Sync& s : probe_.syncs()) {
    if (!s.waited || s.holder != writer_name) continue;
    if (s.file == db) ++database_syncs;
    EXPECT_LE(s.unsynced, most) << "a sync of " << QDir::current().relativeFilePath(s.file).toStdString()
                                << " that the writer waited for under the lock";
  }
  EXPECT_GT(user_commits, 0);
  EXPECT_GT(database_syncs, 0) << "the writer never copied users' frames under the lock";
}

}  // namespace
}  // namespace vm::test
