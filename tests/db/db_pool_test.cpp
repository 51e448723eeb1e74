// One pooled connection per thread: reuse, test, close semantics, thread end, and
// eight writers and readers at once under DB_WRITE_LOCK.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "db/backup.h"
#include "db/write_lock.h"
#include "db_test_fixture.h"
#include "support/log_capture.h"

namespace vm::test {
namespace {

class DbPoolTest : public DbTest {
 protected:
  void make_table() {
    WriteGuard g;
    auto c = get_connection();
    c->execute(QStringLiteral("CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY AUTOINCREMENT, who INTEGER, n INTEGER)"));
    c->commit();
    c->close();
  }
  static int count(const PooledConnectionPtr& c) {
    return c->execute(QStringLiteral("SELECT count(*) FROM t")).fetchone()->values()[0].toInt();
  }
};

TEST_F(DbPoolTest, OneConnectionPerThreadKeyedAndTuned) {
  auto a = get_connection();
  auto b = get_connection();
  EXPECT_EQ(a, b);
  EXPECT_EQ(_db_pool_count(), 1u);
  EXPECT_EQ(a->execute(QStringLiteral("PRAGMA journal_mode")).fetchone()->values()[0].toString(), QStringLiteral("wal"));
  EXPECT_EQ(a->execute(QStringLiteral("PRAGMA synchronous")).fetchone()->values()[0].toInt(), 1);
  EXPECT_EQ(a->execute(QStringLiteral("PRAGMA busy_timeout")).fetchone()->values()[0].toInt(), 200);
  PooledConnectionPtr other;
  std::thread([&] { other = get_connection(); }).join();
  EXPECT_NE(other, a);
  // The thread ended: its connection left the pool and is closed.
  EXPECT_EQ(_db_pool_count(), 1u);
  EXPECT_TRUE(other->raw().is_closed());
}

TEST_F(DbPoolTest, CloseOnlyRollsBackAndKeepsTheConnection) {
  make_table();
  auto c = get_connection();
  c->execute(QStringLiteral("INSERT INTO t (who) VALUES (1)"));
  EXPECT_TRUE(c->in_transaction());
  // A request does not end a transaction its thread left open.
  EXPECT_TRUE(get_connection()->in_transaction());
  c->close();
  EXPECT_FALSE(c->in_transaction());
  EXPECT_EQ(get_connection(), c);
  EXPECT_EQ(count(c), 0);
  c->close();
  c->execute(QStringLiteral("INSERT INTO t (who) VALUES (2)"));
  c->commit();
  c->close();
  EXPECT_EQ(count(get_connection()), 1);
  // Closing twice, or after a hard close, does nothing.
  c->hard_close();
  c->close();
  c->close();
}

TEST_F(DbPoolTest, BrokenConnectionIsReplaced) {
  auto c = get_connection();
  c->hard_close();
  auto d = get_connection();
  EXPECT_NE(c, d);
  EXPECT_FALSE(_db_pool_contains(c));
  EXPECT_TRUE(_db_pool_contains(d));
  _db_pool_close_all();
  EXPECT_EQ(_db_pool_count(), 0u);
  auto e = get_connection();
  EXPECT_NE(e, d);
  _db_pool_close_thread();
  EXPECT_FALSE(_db_pool_contains(e));
  EXPECT_TRUE(e->raw().is_closed());
  _db_pool_close_thread();  // nothing to close: no error
}

TEST_F(DbPoolTest, OpeningFailures) {
  // The folder of the database is missing: cannot-open at once, nothing printed.
  {
    QDir(QStringLiteral("data")).removeRecursively();
    LogCapture log;
    EXPECT_THROW(get_connection(), DbError);
    EXPECT_TRUE(log.lines().isEmpty());
    QDir().mkpath(QStringLiteral("data"));
  }
  // A file that is not a database (or a wrong key): three attempts, each announced.
  {
    wf.write(DB_PATH, QByteArray(4096, 'z'));
    _reset_db_mode_for_tests();
    LogCapture log;
    try {
      get_connection();
      FAIL();
    } catch (const DbError& e) {
      EXPECT_EQ(e.error_class(), DbErrorClass::Database);
    }
    EXPECT_EQ(log.count(QStringLiteral("🔥🔥🔥 严重警告：数据库并发模式配置失败！可能会导致雷达搜索时卡死！")), 3);
    EXPECT_EQ(wf.read(DB_PATH), QByteArray(4096, 'z'));
  }
}

TEST_F(DbPoolTest, FullDiskFailsTheWriteAndKeepsWhatWasCommitted) {
  make_table();
  auto c = get_connection();
  c->execute(QStringLiteral("INSERT INTO t (who) VALUES (1)"));
  c->commit();
  // A page limit stands in for a full disk: SQLite answers "database or disk is full".
  const int pages = c->execute(QStringLiteral("PRAGMA page_count")).fetchone()->values()[0].toInt();
  c->execute(QStringLiteral("PRAGMA max_page_count=%1").arg(pages)).fetchall();
  const QString big(20000, QLatin1Char('x'));
  try {
    WriteGuard g;
    for (int i = 0; i < 50; ++i) c->execute(QStringLiteral("INSERT INTO t (who, n) VALUES (2, ?)"), {big});
    c->commit();
    FAIL();
  } catch (const DbError& e) {
    EXPECT_EQ(e.code(), 13);  // SQLITE_FULL
    EXPECT_TRUE(e.is_operational());
    c->rollback();
  }
  c->close();
  EXPECT_EQ(count(get_connection()), 1);
}

TEST_F(DbPoolTest, ReadOnlyFolderIsACannotOpenError) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the super-user";
  QFile::setPermissions(QStringLiteral("data"), QFile::ReadOwner | QFile::ExeOwner);
  LogCapture log;
  EXPECT_THROW(get_connection(), DbError);
  EXPECT_TRUE(log.lines().isEmpty());
  QFile::setPermissions(QStringLiteral("data"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(DbPoolTest, LockedDatabaseIsRetriedSilently) {
  make_table();
  // Another connection holds an exclusive lock; opening a new one waits and retries.
  _db_pool_close_all();
  auto holder = open_file(DB_PATH, true);
  holder->execute(QStringLiteral("PRAGMA journal_mode=DELETE")).fetchall();
  holder->execute(QStringLiteral("BEGIN EXCLUSIVE"));
  LogCapture log;
  std::optional<DbError> err;
  std::thread([&] {
    try {
      get_connection();
    } catch (const DbError& e) {
      err = e;
    }
  }).join();
  ASSERT_TRUE(err);
  EXPECT_TRUE(err->is_locked());
  EXPECT_TRUE(log.lines().isEmpty());
  holder->rollback();
}

TEST_F(DbPoolTest, EightThreadsWriteAndReadWithoutLosingARow) {
  make_table();
  constexpr int kThreads = 8, kRows = 150;
  std::atomic<int> errors{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &errors] {
      for (int i = 0; i < kRows; ++i) {
        try {
          {
            WriteGuard g;
            auto c = get_connection();
            try {
              c->execute(QStringLiteral("INSERT INTO t (who, n) VALUES (?, ?)"), {t, i});
              c->commit();
            } catch (...) {
              c->rollback();
              throw;
            }
            c->close();
          }
          auto r = get_connection();
          r->execute(QStringLiteral("SELECT count(*) FROM t WHERE who = ?"), {t}).fetchall();
          r->close();
        } catch (const std::exception& e) {
          ++errors;
          ADD_FAILURE() << e.what();
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(errors.load(), 0);
  EXPECT_EQ(count(get_connection()), kThreads * kRows);
  EXPECT_EQ(_db_pool_count(), 1u);
}

// Another process that opens the file, writes and goes, as the sqlcipher shell does: the
// program keeps its hold on the file whatever it did meanwhile (a second thread opened its
// connection, the day's copy was taken), so the other process sees it still in use, and
// the program's next write and read go on as before.
TEST_F(DbPoolTest, AnotherProcessComingAndGoingLeavesThePoolWorking) {
  {
    WriteGuard g;
    auto c = get_connection();
    c->execute(QStringLiteral("CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT)"));
    c->commit();
    c->close();
  }
  make_table();
  const QString path = QFileInfo(DB_PATH).absoluteFilePath();
  const struct {
    const char* meanwhile;
    std::function<void()> run;
  } cases[] = {
      {"a second thread's connection", [] { std::thread([] { count(get_connection()); }).join(); }},
      {"the day's copy", [] { export_verified_copy(QStringLiteral("data/copy.db")); }},
  };
  int rows = 0;
  for (const auto& c : cases) {
    auto mine = get_connection();
    {
      WriteGuard g;
      mine->execute(QStringLiteral("INSERT INTO t (who) VALUES (1)"));
      mine->commit();
      ++rows;
    }
    c.run();

    QProcess other;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VM_SECOND_PROCESS_DB"), path);
    other.setProcessEnvironment(env);
    other.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SecondProcess.WritesAndGoes")});
    ASSERT_TRUE(other.waitForFinished(60000)) << c.meanwhile;
    ASSERT_EQ(other.exitCode(), 0) << c.meanwhile << other.readAllStandardOutput().toStdString();
    ++rows;

    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral("-shm"))) << c.meanwhile;
    try {
      WriteGuard g;
      mine->execute(QStringLiteral("INSERT INTO t (who) VALUES (2)"));
      mine->commit();
      ++rows;
      EXPECT_EQ(count(mine), rows) << c.meanwhile;
    } catch (const std::exception& e) {
      mine->rollback();
      ADD_FAILURE() << c.meanwhile << ": " << e.what();
    }
    mine->close();
  }
}

// The other process of the test above; skipped when run on its own.
TEST(SecondProcess, WritesAndGoes) {
  const QString path = qEnvironmentVariable("VM_SECOND_PROCESS_DB");
  if (path.isEmpty()) GTEST_SKIP() << "the other process of AnotherProcessComingAndGoingLeavesThePoolWorking";
  load_sqlcipher_driver();
  DbOpenOptions o;
  o.key = kTestKey;
  o.busy_timeout_ms = 20000;
  auto c = DbConnection::open(path, o);
  c->execute(QStringLiteral("INSERT INTO t (who) VALUES (3)"));
  c->commit();
  EXPECT_GE(c->execute(QStringLiteral("SELECT count(*) FROM t")).fetchone()->values()[0].toInt(), 2);
  c->close();
}

}  // namespace
}  // namespace vm::test
