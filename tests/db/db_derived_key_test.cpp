// Keyed files opened with the key derived once per file: the same file format, a file
// replaced under the same passphrase, a wrong passphrase.
#include <QFile>
#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

#include <thread>
#include <vector>

#include "db/derived_key.h"
#include "db_test_fixture.h"

namespace vm::test {
namespace {

class DerivedKeyTest : public DbTest {
 protected:
  static void make_file(const QString& path, const QString& value) {
    auto c = open_file(path, true);
    c->execute(QStringLiteral("CREATE TABLE t (x)"));
    c->execute(QStringLiteral("INSERT INTO t VALUES (?)"), {value});
    c->commit();
    c->close();
  }
  static QString value_in(const QString& path) {
    auto c = open_file(path, true);
    const QString v = c->execute(QStringLiteral("SELECT x FROM t")).fetchone()->values()[0].toString();
    c->close();
    return v;
  }
};

TEST_F(DerivedKeyTest, AFileIsDerivedOnceAndStillOpensWithItsPassphraseAlone) {
  make_file(QStringLiteral("data/k.db"), QStringLiteral("客户甲"));
  const int before = db_key_derivations();
  // Connections of several threads at once, as the pool opens them at start.
  std::vector<std::thread> threads;
  std::atomic<int> read{0};
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&read] {
      if (value_in(QStringLiteral("data/k.db")) == QStringLiteral("客户甲")) ++read;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(read.load(), 4);
  EXPECT_EQ(db_key_derivations() - before, 1);

  // Written under the derived key, the file is what SQLCipher makes of the passphrase.
  {
    auto c = open_file(QStringLiteral("data/k.db"), true);
    c->execute(QStringLiteral("INSERT INTO t VALUES ('客户乙')"));
    c->commit();
    c->close();
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2("data/k.db", &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  const QByteArray pass = kTestKey.toUtf8();
  ASSERT_EQ(sqlite3_key(db, pass.constData(), static_cast<int>(pass.size())), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(st, 0), 2);
  sqlite3_finalize(st);
  sqlite3_close_v2(db);
}

TEST_F(DerivedKeyTest, AReplacedFileGetsItsOwnKeyAndAWrongPassphraseStillFails) {
  make_file(QStringLiteral("data/a.db"), QStringLiteral("旧文件"));
  EXPECT_EQ(value_in(QStringLiteral("data/a.db")), QStringLiteral("旧文件"));
  // A restore puts another file of the same passphrase (another salt) in its place.
  make_file(QStringLiteral("data/b.db"), QStringLiteral("新文件"));
  ASSERT_TRUE(QFile::remove(QStringLiteral("data/a.db")));
  ASSERT_TRUE(QFile::copy(QStringLiteral("data/b.db"), QStringLiteral("data/a.db")));
  EXPECT_EQ(value_in(QStringLiteral("data/a.db")), QStringLiteral("新文件"));

  // A key warmed for the file before its first open is the one that open takes.
  ASSERT_TRUE(QFile::remove(QStringLiteral("data/a.db")));
  make_file(QStringLiteral("data/a.db"), QStringLiteral("第三个"));
  const int before = db_key_derivations();
  warm_db_key(QStringLiteral("data/a.db"), kTestKey);
  EXPECT_EQ(value_in(QStringLiteral("data/a.db")), QStringLiteral("第三个"));
  EXPECT_EQ(db_key_derivations() - before, 1);

  DbOpenOptions o;
  o.key = QStringLiteral("wrong");
  auto c = DbConnection::open(QStringLiteral("data/a.db"), o);
  try {
    c->execute(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    ADD_FAILURE() << "a wrong passphrase read the file";
  } catch (const DbError& e) {
    EXPECT_EQ(e.code(), SQLITE_NOTADB);
  }
}

}  // namespace
}  // namespace vm::test
