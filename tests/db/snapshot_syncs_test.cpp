// No sync under DB_WRITE_LOCK in a snapshot: taken while a user commits, it copies the
// journal into the file and syncs only while it does not hold the lock, so a user's
// single-row write never waits for the disk on its account. Every sync SQLite makes is
// seen through a file layer of the test's (sync_probe_vfs.h).
#include <gtest/gtest.h>

#include <QDir>

#include <atomic>
#include <thread>

#include "db/backup.h"
#include "db/db_pool.h"
#include "db/write_lock.h"
#include "db_test_fixture.h"
#include "sync_probe_vfs.h"

namespace vm::test {
namespace {

class SnapshotSyncs : public DbTest {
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

TEST_F(SnapshotSyncs, ASnapshotSyncsOnlyOutsideTheLockWhileAUserCommits) {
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
  writing = false;
  user.join();
  EXPECT_FALSE(probe_.syncs().empty());
  EXPECT_EQ(synced([&](const SyncProbeVfs::Sync& s) { return s.holder == me; }), QStringList());
}

}  // namespace
}  // namespace vm::test
