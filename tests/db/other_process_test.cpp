// Another program opening the database beside ours (a database tool, a second start)
// must find it in use: SQLite tells it so through the locks our connections hold on the
// journal's index file, which no work of ours may drop.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "db/backup.h"
#include "db/write_slices.h"
#include "db/write_transaction.h"
#include "db_test_fixture.h"

namespace vm::test {
namespace {

// SQLite's lock bytes in the index file: five read marks, then the byte every connection
// holds shared for as long as it has the index open. Another opener that can take that
// byte for itself believes it is the only user and rebuilds the index.
constexpr off_t kReadMarks = 123;
constexpr off_t kReadMarkCount = 5;
constexpr off_t kInUse = 128;

enum class Seen { Locked, Free, Failed };

// What a process other than ours finds on bytes [start, start + len) of `file`.
Seen seen_by_another_process(const QString& file, off_t start, off_t len) {
  const QByteArray name = QFile::encodeName(file);
  const pid_t child = ::fork();
  if (child == 0) {
    // Only calls that are safe in the child of a threaded process.
    const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) _exit(2);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    if (::fcntl(fd, F_GETLK, &fl) != 0) _exit(2);
    _exit(fl.l_type == F_UNLCK ? 1 : 0);
  }
  if (child < 0) return Seen::Failed;
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return Seen::Failed;
  return WEXITSTATUS(status) == 0 ? Seen::Locked : WEXITSTATUS(status) == 1 ? Seen::Free : Seen::Failed;
}

class OtherProcessTest : public DbTest {
 protected:
  void SetUp() override {
    WriteTransaction tx;
    tx->execute(QStringLiteral("CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT)"));
    tx.commit();
  }
  // Enough rows for several slices, each of which is followed by the writer's look at
  // the journal's index.
  static void write_rows_in_slices(int from, int n) {
    WriteSlices slices;
    slices.step = 10;
    slices.budget = std::chrono::milliseconds(1);
    write_in_slices(std::size_t(n), [&](DbCursor& cur, std::size_t a, std::size_t b) {
      for (std::size_t i = a; i < b; ++i)
        cur.execute(QStringLiteral("INSERT INTO customers (name) VALUES (?)"),
                    {QStringLiteral("客户%1").arg(from + int(i))});
    }, slices);
  }
  static qint64 count(PooledConnection& c) {
    return c.execute(QStringLiteral("SELECT count(*) FROM customers")).fetchone()->values()[0].toLongLong();
  }
  static QString shm() { return QFileInfo(DB_PATH).absoluteFilePath() + QStringLiteral("-shm"); }
};

// After each kind of work that looks at the journal's index, with a read of ours open,
// another process finds the index in use and our read's mark taken.
TEST_F(OtherProcessTest, AnotherProcessSeesTheIndexInUseAfterOurWork) {
  const struct {
    const char* work;
    std::function<void()> run;
  } cases[] = {
      {"a sliced write", [] { write_rows_in_slices(0, 200); }},
      {"the day's copy", [] { export_verified_copy(QStringLiteral("data/copy.db")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.work);
    c.run();
    ReadLease lease;
    const ReadSnapshot one_view(lease->raw());
    count(lease.conn());
    EXPECT_EQ(seen_by_another_process(shm(), kInUse, 1), Seen::Locked);
    EXPECT_EQ(seen_by_another_process(shm(), kReadMarks, kReadMarkCount), Seen::Locked);
  }
}

// Another process that commits and then asks for a checkpoint that empties the journal
// while we hold a read: it is told the database is busy, and every read of our snapshot
// sees the one state it began with.
TEST_F(OtherProcessTest, AnotherProcessesTruncationWaitsForOurOpenSnapshot) {
  write_rows_in_slices(0, 200);
  ReadLease lease;
  qint64 before = 0;
  {
    const ReadSnapshot one_view(lease->raw());
    before = count(lease.conn());
    QProcess other;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VM_TRUNCATING_PROCESS_DB"), QFileInfo(DB_PATH).absoluteFilePath());
    other.setProcessEnvironment(env);
    other.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SecondProcess.CommitsAndTruncatesTheJournal")});
    ASSERT_TRUE(other.waitForFinished(60000));
    const QString said = QString::fromUtf8(other.readAllStandardOutput());
    ASSERT_EQ(other.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("busy=1"))) << said.toStdString();
    EXPECT_EQ(count(lease.conn()), before);
    EXPECT_EQ(lease->execute(QStringLiteral("SELECT count(*) FROM customers WHERE name = '另一个程序'"))
                  .fetchone()->values()[0].toInt(), 0);
  }
  EXPECT_EQ(count(lease.conn()), before + 1);
  // Our own writes go on.
  write_rows_in_slices(1000, 20);
  EXPECT_EQ(count(lease.conn()), before + 21);
  EXPECT_EQ(lease->execute(QStringLiteral("PRAGMA integrity_check")).fetchone()->values()[0].toString(),
            QStringLiteral("ok"));
}

// The other process of the test above; skipped when run on its own.
TEST(SecondProcess, CommitsAndTruncatesTheJournal) {
  const QString path = qEnvironmentVariable("VM_TRUNCATING_PROCESS_DB");
  if (path.isEmpty()) GTEST_SKIP() << "the other process of AnotherProcessesTruncationWaitsForOurOpenSnapshot";
  load_sqlcipher_driver();
  DbOpenOptions o;
  o.key = kTestKey;
  o.busy_timeout_ms = 200;
  auto c = DbConnection::open(path, o);
  c->execute(QStringLiteral("INSERT INTO customers (name) VALUES ('另一个程序')"));
  c->commit();
  const DbRow r = *c->execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")).fetchone();
  std::printf("busy=%d log=%d checkpointed=%d\n", r[0].toInt(), r[1].toInt(), r[2].toInt());
  std::fflush(stdout);
  c->close();
}

}  // namespace
}  // namespace vm::test
