// Driver choice, mode decision and the one-time conversion of a plain file.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "db_test_fixture.h"
#include "support/log_capture.h"

namespace vm::test {
namespace {

// Checks how a database file is judged plain or encrypted, how that verdict combines with the
// active driver into the mode "plain" or "enc", and how _ensure_db_encrypted turns a plain file
// into an encrypted one. The conversion tests start from the file make_plain_db leaves at DB_PATH,
// run _ensure_db_encrypted, then look at the log, the bytes on disk and the rows read through
// get_connection. The mode is cached between calls, so a test that changes the file or driver by
// hand resets it before asking again.
class DbDriverTest : public DbTest {
 protected:
  // A plain database with an autoincrement table whose last rows were deleted.
  void make_plain_db() {
    auto c = open_file(DB_PATH, false);
    c->execute(QStringLiteral("PRAGMA journal_mode=WAL")).fetchall();
    c->execute(QStringLiteral("CREATE TABLE customers (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT)"));
    c->execute(QStringLiteral("CREATE INDEX idx_name ON customers(name)"));
    // The table's name holds a double quote, doubled here as SQL requires, so a copy that pastes
    // names unescaped into its statements fails on it.
    c->execute(QStringLiteral("CREATE TABLE \"we\"\"ird\" (x)"));
    c->execute(QStringLiteral("CREATE TABLE empty_one (x)"));
    for (int i = 0; i < 5; ++i) c->execute(QStringLiteral("INSERT INTO customers (name) VALUES (?)"), {QStringLiteral("客户%1").arg(i)});
    // Ids 1 to 5 were handed out; 4 and 5 go, which leaves three rows and a counter still at 5.
    c->execute(QStringLiteral("DELETE FROM customers WHERE id >= 4"));
    c->execute(QStringLiteral("INSERT INTO \"we\"\"ird\" VALUES (1)"));
    c->commit();
    c->close();
  }
  // Sixteen bytes is the length of SQLite's header string with its closing NUL. A file that cannot
  // be opened gives an empty array.
  QByteArray head(const QString& p) {
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? f.read(16) : QByteArray();
  }
};

TEST_F(DbDriverTest, PlaintextSignature) {
  // The length is passed because the text holds a NUL: 15 characters, the NUL and "rest" make 20.
  // File "b" stops after the 15 characters, so it does not count as plain.
  wf.write(QStringLiteral("a"), QByteArray("SQLite format 3\0rest", 20));
  wf.write(QStringLiteral("b"), QByteArray("SQLite format 3"));
  wf.write(QStringLiteral("c"), QByteArray());
  EXPECT_TRUE(_db_is_plaintext(QStringLiteral("a")));
  EXPECT_FALSE(_db_is_plaintext(QStringLiteral("b")));
  EXPECT_FALSE(_db_is_plaintext(QStringLiteral("c")));
  EXPECT_FALSE(_db_is_plaintext(QStringLiteral("missing")));
}

TEST_F(DbDriverTest, ModeTable) {
  struct Case {
    const char* name;
    // nullopt means no file at all, while an empty array writes a file of zero bytes.
    std::optional<QByteArray> file;
    DbDriver driver;
    const char* mode;
  } cases[] = {
      {"missing, SQLCipher", std::nullopt, DbDriver::SqlCipher, "enc"},
      {"missing, plain driver", std::nullopt, DbDriver::Plain, "plain"},
      {"plain file", QByteArray("SQLite format 3\0xxxxxxxx", 24), DbDriver::SqlCipher, "plain"},
      {"plain file, plain driver", QByteArray("SQLite format 3\0xxxxxxxx", 24), DbDriver::Plain, "plain"},
      {"other bytes, plain driver", QByteArray(64, 'x'), DbDriver::Plain, "enc"},
      {"empty file", QByteArray(), DbDriver::SqlCipher, "enc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(DB_PATH);
    if (c.file) wf.write(DB_PATH, *c.file);
    _set_active_driver_for_tests(c.driver);
    // Drops the mode cached by the previous case, which would otherwise answer for this one.
    _reset_db_mode_for_tests();
    EXPECT_EQ(_db_mode(), QString::fromLatin1(c.mode));
    // With the file gone a fresh decision could differ: "plain file" would turn from plain to enc,
    // and "other bytes, plain driver" from enc to plain. The same answer therefore comes from the
    // cache.
    QFile::remove(DB_PATH);
    EXPECT_EQ(_db_mode(), QString::fromLatin1(c.mode)) << "cached";
  }
}

TEST_F(DbDriverTest, FirstStartCreatesAnEncryptedFileAndNeedsNoConversion) {
  LogCapture log;
  _ensure_db_encrypted();
  EXPECT_FALSE(QFileInfo::exists(DB_PATH));
  auto c = get_connection();
  c->execute(QStringLiteral("CREATE TABLE t (x)"));
  c->commit();
  EXPECT_EQ(_db_mode(), QStringLiteral("enc"));
  EXPECT_NE(head(DB_PATH), QByteArray("SQLite format 3\0", 16));
  _ensure_db_encrypted();
  EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(DbDriverTest, ConversionKeepsRowsIndexesAndCounters) {
  make_plain_db();
  // Asking now also caches "plain", so the "enc" expected below shows that the conversion renews
  // the cached mode.
  EXPECT_EQ(_db_mode(), QStringLiteral("plain"));
  LogCapture log;
  _ensure_db_encrypted();
  EXPECT_TRUE(log.contains(QStringLiteral("[数据库] 已迁移为 SQLCipher 加密库"))) << log.lines().join('\n').toStdString();
  EXPECT_EQ(_db_mode(), QStringLiteral("enc"));
  EXPECT_FALSE(_db_is_plaintext(DB_PATH));
  EXPECT_FALSE(QFileInfo::exists(DB_PATH + QStringLiteral(".enc_tmp")));

  auto c = get_connection();
  EXPECT_EQ(c->execute(QStringLiteral("SELECT count(*) FROM customers")).fetchone()->values()[0].toInt(), 3);
  EXPECT_EQ(c->execute(QStringLiteral("SELECT count(*) FROM \"we\"\"ird\"")).fetchone()->values()[0].toInt(), 1);
  // An index and a table without rows show up only in the schema, so counting rows would not
  // reveal their loss.
  EXPECT_EQ(c->execute(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name IN ('idx_name','empty_one')")).fetchone()->values()[0].toInt(), 2);
  // The autoincrement counter survives: deleted keys are not handed out again.
  auto cur = c->cursor();
  cur.execute(QStringLiteral("INSERT INTO customers (name) VALUES ('新')"));
  // The highest id left is 3, so a lost counter would give 4; the kept counter of 5 gives 6.
  EXPECT_EQ(cur.lastrowid(), 6);
  // Ends the insert's transaction, so no write is pending when the conversion check runs again.
  c->rollback();

  // A later start converts nothing.
  log.clear();
  _ensure_db_encrypted();
  EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(DbDriverTest, FailedConversionLeavesThePlainFileInUse) {
  make_plain_db();
  const QByteArray before = wf.read(DB_PATH);
  // A stale target that cannot be replaced (a folder) makes the export fail.
  QDir().mkpath(DB_PATH + QStringLiteral(".enc_tmp"));
  // SQLite finds a journal by its name beside the database, so a leftover one must go even when
  // the conversion fails.
  wf.write(DB_PATH + QStringLiteral(".enc_tmp-wal"), QByteArray("stale"));
  LogCapture log;
  _ensure_db_encrypted();
  EXPECT_EQ(log.count(QStringLiteral("[数据库] 加密迁移失败，继续用明文库：")), 1) << log.lines().join('\n').toStdString();
  EXPECT_EQ(wf.read(DB_PATH), before);
  EXPECT_FALSE(QFileInfo::exists(DB_PATH + QStringLiteral(".enc_tmp-wal")));
  EXPECT_EQ(_db_mode(), QStringLiteral("plain"));
  auto c = get_connection();
  EXPECT_EQ(c->execute(QStringLiteral("SELECT count(*) FROM customers")).fetchone()->values()[0].toInt(), 3);
}

TEST_F(DbDriverTest, NoConversionWithoutSqlCipher) {
  make_plain_db();
  _set_active_driver_for_tests(DbDriver::Plain);
  LogCapture log;
  _ensure_db_encrypted();
  // A missing SQLCipher is no failure here: unlike a failed export, it logs nothing.
  EXPECT_TRUE(log.lines().isEmpty());
  EXPECT_TRUE(_db_is_plaintext(DB_PATH));
  EXPECT_EQ(_db_mode(), QStringLiteral("plain"));
}

TEST_F(DbDriverTest, SqlcipherCommandOpensTheFileOnlyWithTheKey) {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
  if (tool.isEmpty()) GTEST_SKIP() << "the sqlcipher command is not installed";
  {
    auto c = get_connection();
    c->execute(QStringLiteral("CREATE TABLE customers (name TEXT)"));
    c->execute(QStringLiteral("INSERT INTO customers VALUES ('甲')"));
    c->commit();
  }
  // The pool lets go of the file before another process opens it.
  _db_pool_close_all();
  auto run = [&](const QString& script) {
    QProcess p;
    p.start(tool, {DB_PATH});
    p.write(script.toUtf8());
    // End of input makes the shell exit; without it the wait would last the full ten seconds.
    p.closeWriteChannel();
    p.waitForFinished(10000);
    // Errors are joined to the output because the refusal without a key is reported as an error
    // message.
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
  };
  // The key has to be set before the first statement that reads the file.
  EXPECT_EQ(run(QStringLiteral("PRAGMA key='%1';\nSELECT count(*) FROM customers;\n").arg(kTestKey)).trimmed(), QStringLiteral("1"));
  EXPECT_TRUE(run(QStringLiteral("SELECT count(*) FROM customers;\n")).contains(QStringLiteral("not a database")));
}

TEST_F(DbDriverTest, LibraryIsTheOneWeBuiltAgainst) {
  EXPECT_TRUE(sqlite_library_mismatch().isEmpty());
  // With only the plain driver a missing database gets mode "plain", so the tests that expect
  // "enc" depend on this one loading.
  EXPECT_TRUE(load_sqlcipher_driver());
  EXPECT_TRUE(sqlcipher_available());
}

}  // namespace
}  // namespace vm::test
