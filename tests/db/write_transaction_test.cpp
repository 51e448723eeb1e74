// The write transaction and the read lease: commit keeps, every other end rolls back and
// hands the connection back, the lock spans exactly the transaction's life.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "db/write_transaction.h"
#include "db_test_fixture.h"
#include "support/log_capture.h"

namespace vm::test {
namespace {

class WriteTransactionTest : public DbTest {
 protected:
  void SetUp() override {
    WriteTransaction tx;
    tx->execute(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, who INTEGER)"));
    tx.commit();
  }
  static int rows() {
    ReadLease lease;
    return lease->execute(QStringLiteral("SELECT count(*) FROM t")).fetchone()->values()[0].toInt();
  }
  // The stored `who` values, in order.
  static std::vector<int> stored() {
    ReadLease lease;
    std::vector<int> out;
    for (const DbRow& r : lease->execute(QStringLiteral("SELECT who FROM t ORDER BY who")).fetchall())
      out.push_back(r[0].toInt());
    return out;
  }
  static void clear() {
    WriteTransaction tx;
    tx->execute(QStringLiteral("DELETE FROM t"));
    tx.commit();
  }
  static void insert(PooledConnection& conn, int who) {
    conn.execute(QStringLiteral("INSERT INTO t (who) VALUES (?)"), {who});
  }
  // A row committed by another thread, on a connection of its own.
  static void insert_on_another_thread(int who) {
    std::thread([who] {
      {
        WriteTransaction tx;
        insert(tx.conn(), who);
        tx.commit();
      }
      _db_pool_close_thread();
    }).join();
  }
};

TEST_F(WriteTransactionTest, CommitKeepsAndEveryOtherEndRollsBack) {
  {
    WriteTransaction tx;
    tx->execute(QStringLiteral("INSERT INTO t (who) VALUES (1)"));
    tx.commit();
  }
  EXPECT_EQ(rows(), 1);
  PooledConnectionPtr used;
  {
    WriteTransaction tx;
    used = tx.connection();
    tx->execute(QStringLiteral("INSERT INTO t (who) VALUES (2)"));
  }
  // Handed back with nothing open: the thread's next request gets the same connection.
  EXPECT_FALSE(used->in_transaction());
  EXPECT_EQ(get_connection(), used);
  EXPECT_EQ(rows(), 1);
  // An error leaves the scope: rolled back, the lock is free again.
  try {
    WriteTransaction tx;
    tx->execute(QStringLiteral("INSERT INTO t (who) VALUES (3)"));
    throw DbError(1, QStringLiteral("boom"));
  } catch (const DbError&) {
  }
  EXPECT_EQ(rows(), 1);
  EXPECT_EQ(DB_WRITE_LOCK.depth(), 0);
  // A failed commit rolls back too (a constraint deferred to the commit fails it).
  {
    WriteTransaction tx;
    tx->execute(QStringLiteral("PRAGMA foreign_keys=ON")).fetchall();
    tx->execute(QStringLiteral("CREATE TABLE p (id INTEGER PRIMARY KEY)"));
    tx->execute(QStringLiteral("CREATE TABLE c (pid INTEGER REFERENCES p(id) DEFERRABLE INITIALLY DEFERRED)"));
    tx.commit();
    tx->execute(QStringLiteral("INSERT INTO t (who) VALUES (4)"));
    tx->execute(QStringLiteral("INSERT INTO c (pid) VALUES (99)"));
    EXPECT_THROW(tx.commit(), DbError);
  }
  EXPECT_EQ(rows(), 1);
  // An explicit rollback ends the write early; ending rolls back no more.
  {
    WriteTransaction tx;
    tx->execute(QStringLiteral("INSERT INTO t (who) VALUES (5)"));
    tx.rollback();
    EXPECT_FALSE(tx->in_transaction());
    EXPECT_TRUE(DB_WRITE_LOCK.held_by_current_thread());
    tx.end();
    EXPECT_FALSE(DB_WRITE_LOCK.held_by_current_thread());
  }
  EXPECT_EQ(rows(), 1);
}

TEST_F(WriteTransactionTest, LockSpansTheTransactionsLife) {
  std::atomic<bool> other_wrote{false};
  std::thread other;
  {
    WriteTransaction tx;
    EXPECT_TRUE(DB_WRITE_LOCK.held_by_current_thread());
    tx->execute(QStringLiteral("INSERT INTO t (who) VALUES (1)"));
    other = std::thread([&] {
      WriteTransaction theirs;
      theirs->execute(QStringLiteral("INSERT INTO t (who) VALUES (2)"));
      theirs.commit();
      other_wrote = true;
    });
    while (!DB_WRITE_LOCK.has_waiters()) std::this_thread::yield();
    tx.commit();
    // Committed, but the scope still holds the lock: the other writer still waits.
    EXPECT_TRUE(DB_WRITE_LOCK.has_waiters());
    EXPECT_FALSE(other_wrote);
  }
  other.join();
  EXPECT_TRUE(other_wrote);
  EXPECT_EQ(rows(), 2);
  EXPECT_EQ(DB_WRITE_LOCK.depth(), 0);
}

TEST_F(WriteTransactionTest, ConnectionFailureReleasesTheLockOrKeepsItWhenOnlyLocked) {
  const ConnectionSource failing = []() -> PooledConnectionPtr { throw DbError(1, QStringLiteral("no connection")); };
  EXPECT_THROW(WriteTransaction{failing}, DbError);
  EXPECT_EQ(DB_WRITE_LOCK.depth(), 0);
  {
    WriteTransaction tx(WriteTransaction::lock_only);
    EXPECT_TRUE(DB_WRITE_LOCK.held_by_current_thread());
    EXPECT_FALSE(tx.is_open());
    EXPECT_THROW(tx.open(failing), DbError);
    // The caller handles the failure under the lock.
    EXPECT_TRUE(DB_WRITE_LOCK.held_by_current_thread());
  }
  EXPECT_EQ(DB_WRITE_LOCK.depth(), 0);
  {
    WriteTransaction tx(WriteTransaction::lock_only);
    tx.open()->execute(QStringLiteral("INSERT INTO t (who) VALUES (1)"));
    tx.commit();
  }
  EXPECT_EQ(rows(), 1);
}

TEST_F(WriteTransactionTest, FailedRollbackIsLoggedOnceAndTheLockStillGoes) {
  auto raw = open_file(DB_PATH, true);
  auto pooled = std::make_shared<PooledConnection>(raw);
  LogCapture log;
  {
    WriteTransaction tx([&] { return pooled; });
    tx->execute(QStringLiteral("INSERT INTO t (who) VALUES (1)"));
    // The connection is gone under the transaction: its rollback fails.
    raw->close();
    tx.rollback();
    tx.rollback();
  }
  EXPECT_EQ(log.count(QStringLiteral("[数据库] 写事务回滚失败")), 1);
  EXPECT_EQ(DB_WRITE_LOCK.depth(), 0);
  EXPECT_EQ(rows(), 0);
}

TEST_F(WriteTransactionTest, HeldConnectionCommitsOrRollsBackTheCallersConnection) {
  auto raw = open_file(DB_PATH, true);
  {
    WriteTransaction tx(held_connection(*raw));
    raw->execute(QStringLiteral("INSERT INTO t (who) VALUES (1)"));
    tx.commit();
  }
  {
    WriteTransaction tx(held_connection(*raw));
    raw->execute(QStringLiteral("INSERT INTO t (who) VALUES (2)"));
  }
  // The caller's connection stays open, with nothing left pending.
  EXPECT_FALSE(raw->is_closed());
  EXPECT_FALSE(raw->in_transaction());
  EXPECT_EQ(rows(), 1);
}

TEST_F(WriteTransactionTest, ReadLeaseHandsItsConnectionBack) {
  PooledConnectionPtr used;
  {
    ReadLease lease;
    used = lease.connection();
    EXPECT_FALSE(DB_WRITE_LOCK.held_by_current_thread());
    // A write its user left open is rolled back when the lease ends.
    lease->execute(QStringLiteral("INSERT INTO t (who) VALUES (1)"));
    EXPECT_TRUE(used->in_transaction());
  }
  EXPECT_FALSE(used->in_transaction());
  EXPECT_EQ(get_connection(), used);
  EXPECT_EQ(rows(), 0);
  const ConnectionSource failing = []() -> PooledConnectionPtr { throw DbError(1, QStringLiteral("no connection")); };
  EXPECT_THROW(ReadLease{failing}, DbError);
}

// The reads under a snapshot see one state, whatever another thread commits meanwhile; a
// snapshot inside an open transaction leaves that transaction to its owner.
TEST_F(WriteTransactionTest, ReadSnapshotSeesOneStateAndEndsOnlyItsOwnTransaction) {
  ReadLease lease;
  {
    const ReadSnapshot one_view(lease->raw());
    EXPECT_TRUE(lease->in_transaction());
    EXPECT_EQ(lease->execute(QStringLiteral("SELECT count(*) FROM t")).fetchone()->values()[0].toInt(), 0);
    insert_on_another_thread(1);
    EXPECT_EQ(lease->execute(QStringLiteral("SELECT count(*) FROM t")).fetchone()->values()[0].toInt(), 0);
  }
  EXPECT_FALSE(lease->in_transaction());
  EXPECT_EQ(lease->execute(QStringLiteral("SELECT count(*) FROM t")).fetchone()->values()[0].toInt(), 1);

  lease->execute(QStringLiteral("INSERT INTO t (who) VALUES (2)"));
  { const ReadSnapshot inside(lease->raw()); }
  EXPECT_TRUE(lease->in_transaction());  // the write's transaction is still open
  lease->rollback();
  EXPECT_EQ(rows(), 1);
}

// A helper's read inside an open write leaves the write's rows alone, whether the helper
// reads through a lease or a snapshot, and whether the write had written yet.
TEST_F(WriteTransactionTest, ReadInsideAnOpenWriteLeavesTheWriteAlone) {
  const auto lease_reads = [] {
    ReadLease lease;
    lease->execute(QStringLiteral("SELECT count(*) FROM t")).fetchall();
  };
  const auto snapshot_reads = [] {
    ReadLease lease;
    const ReadSnapshot one_view(lease->raw());
    lease->execute(QStringLiteral("SELECT count(*) FROM t")).fetchall();
  };
  for (const auto& read : {std::function<void()>(lease_reads), std::function<void()>(snapshot_reads)}) {
    {
      WriteTransaction tx;
      read();
      insert(tx.conn(), 1);
      read();
      insert(tx.conn(), 2);
      tx.commit();
    }
    EXPECT_EQ(stored(), (std::vector<int>{1, 2}));
    clear();
  }
  // A lease kept beside the write, ended while the write is open.
  {
    WriteTransaction tx;
    std::optional<ReadLease> beside(std::in_place);
    insert(tx.conn(), 1);
    beside.reset();
    EXPECT_TRUE(tx->in_transaction());
    insert(tx.conn(), 2);
    tx.commit();
  }
  EXPECT_EQ(stored(), (std::vector<int>{1, 2}));
}

// A write inside an open write of the same thread is a part of it until the outer one
// commits, whether or not the outer one has written yet: the inner one's end without
// commit undoes only its own rows, its commit keeps them for the outer one to commit or
// undo. Once the outer one has committed, the inner one commits on its own (a helper that
// records an event after its caller's commit keeps it).
TEST_F(WriteTransactionTest, InnerWriteIsAPartOfTheOuterWritesOpenWork) {
  struct Case {
    const char* what;
    bool outer_writes_first;
    bool outer_commits_first;
    bool inner_commits;
    bool outer_commits;
    std::vector<int> kept;
  };
  const Case cases[] = {
      {"inner fails after the outer wrote", true, false, false, true, {1, 3}},
      {"inner commits, outer fails", true, false, true, false, {}},
      {"both commit", true, false, true, true, {1, 2, 3}},
      {"inner fails before the outer wrote", false, false, false, true, {3}},
      {"inner commits before the outer wrote, outer fails", false, false, true, false, {}},
      {"inner commits before the outer wrote, both commit", false, false, true, true, {2, 3}},
      {"inner commits after the outer committed, outer fails", true, true, true, false, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear();
    try {
      WriteTransaction outer;
      if (c.outer_writes_first) insert(outer.conn(), 1);
      if (c.outer_commits_first) outer.commit();
      try {
        WriteTransaction inner;
        EXPECT_EQ(inner.is_nested(), !c.outer_commits_first);
        insert(inner.conn(), 2);
        if (c.inner_commits) inner.commit();
        else throw DbError(1, QStringLiteral("inner failed"));
      } catch (const DbError&) {
      }
      EXPECT_TRUE(DB_WRITE_LOCK.held_by_current_thread());
      insert(outer.conn(), 3);
      if (!c.outer_commits) throw DbError(1, QStringLiteral("outer failed"));
      outer.commit();
    } catch (const DbError&) {
    }
    EXPECT_EQ(stored(), c.kept);
    EXPECT_EQ(DB_WRITE_LOCK.depth(), 0);
    EXPECT_FALSE(get_connection()->in_transaction());
  }
  // After its commit, a nested write's end undoes only what it wrote since.
  clear();
  {
    WriteTransaction outer;
    insert(outer.conn(), 1);
    {
      WriteTransaction inner;
      insert(inner.conn(), 2);
      inner.commit();
      insert(inner.conn(), 3);
    }
    outer.commit();
  }
  EXPECT_EQ(stored(), (std::vector<int>{1, 2}));
}

// What would leave a caller with half its work stored, or a snapshot with two states,
// is refused or fails the caller's commit: a write opened inside a read snapshot of the
// thread, and a nested part inside which the database rolled the whole transaction back
// (a full disk, an I/O error, ON CONFLICT ROLLBACK) while the caller caught the error.
TEST_F(WriteTransactionTest, AWriteIsAllOrNothingWithItsCaller) {
  struct Case {
    const char* what;
    std::function<void()> run;
    std::vector<int> kept;
  };
  const Case cases[] = {
      {"a write inside a read snapshot is refused and the snapshot keeps its one state",
       [] {
         ReadLease lease;
         const ReadSnapshot one_view(lease->raw());
         EXPECT_EQ(rows(), 0);
         insert_on_another_thread(1);
         try {
           WriteTransaction tx;
           ADD_FAILURE() << "opened";
         } catch (const DbError& e) {
           EXPECT_EQ(e.error_class(), DbErrorClass::Programming);
           EXPECT_TRUE(e.message().contains(QStringLiteral("read snapshot"))) << e.what();
         }
         EXPECT_FALSE(DB_WRITE_LOCK.held_by_current_thread());
         EXPECT_TRUE(lease->in_transaction());
         EXPECT_EQ(rows(), 0);
       },
       {1}},
      {"the whole transaction rolled back inside a caught part: the caller's commit throws",
       [] {
         WriteTransaction outer;
         insert(outer.conn(), 1);
         try {
           WriteTransaction inner;
           inner->execute(QStringLiteral("INSERT OR ROLLBACK INTO t (id, who) SELECT id, 2 FROM t WHERE who = 1"));
           ADD_FAILURE() << "no conflict";
         } catch (const DbError&) {
         }
         insert(outer.conn(), 3);
         EXPECT_THROW(outer.commit(), DbError);
       },
       {}},
      {"the same with nothing written after the rollback",
       [] {
         WriteTransaction outer;
         insert(outer.conn(), 1);
         try {
           WriteTransaction inner;
           inner->execute(QStringLiteral("INSERT OR ROLLBACK INTO t (id, who) SELECT id, 2 FROM t WHERE who = 1"));
         } catch (const DbError&) {
         }
         EXPECT_THROW(outer.commit(), DbError);
       },
       {}},
      {"the caller's own rollback, then a commit, keeps what came after it",
       [] {
         WriteTransaction outer;
         insert(outer.conn(), 1);
         outer.rollback();
         insert(outer.conn(), 3);
         outer.commit();
       },
       {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear();
    c.run();
    EXPECT_EQ(stored(), c.kept);
    EXPECT_EQ(DB_WRITE_LOCK.depth(), 0);
    EXPECT_FALSE(get_connection()->in_transaction());
  }
}

// Work queued to run once a write's transaction has ended (an audit row that outlives a
// rollback) writes on its own, whether the write committed or rolled back: it is no part
// of the transaction that ended.
TEST_F(WriteTransactionTest, WorkAfterTheTransactionWritesOnItsOwn) {
  for (const bool commits : {true, false}) {
    SCOPED_TRACE(commits ? "after a commit" : "after a rollback");
    clear();
    {
      WriteTransaction tx;
      insert(tx.conn(), 1);
      tx->raw().after_transaction([](DbConnection& c) {
        WriteTransaction after(held_connection(c));
        after->execute(QStringLiteral("INSERT INTO t (who) VALUES (2)"));
        after.commit();
      });
      if (commits) tx.commit();
    }
    EXPECT_EQ(stored(), commits ? (std::vector<int>{1, 2}) : (std::vector<int>{2}));
    EXPECT_FALSE(get_connection()->in_transaction());
  }
}

#ifndef QT_NO_DEBUG
// Handing back a connection by hand while a write of the thread is open on it would undo
// that write: caught at once in a debug build.
TEST_F(WriteTransactionTest, HandingBackAConnectionUnderAnOpenWriteIsCaught) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        WriteTransaction tx;
        insert(tx.conn(), 1);
        get_connection()->close();
      },
      "");
}
#endif

}  // namespace
}  // namespace vm::test
