// The database wrapper: one statement per call, implicit transactions, typed errors,
// thread ownership and encryption.
#include <QFile>
#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

#include <thread>

#include "db_test_fixture.h"

namespace vm::test {
namespace {

// Checks the contract of DbConnection and DbCursor on small files opened outside the pool, some
// keyed and some plain. A changing statement opens a transaction that lasts until commit or
// rollback, while table creation and queries leave none open. Failures arrive as DbError with a
// class and an SQLite code, and both objects refuse calls from a thread other than their own. Rows
// can be read buffered through fetchone and fetchall or streamed to a callback through
// execute_each, and the two ways must agree. Work queued with after_transaction runs once the open
// transaction has ended, at the latest on close.
class DbWrapperTest : public DbTest {};

TEST_F(DbWrapperTest, ExecutesOneStatementWithBoundValuesAndImplicitTransaction) {
  auto c = open_file(QStringLiteral("data/w.db"), true);
  c->execute(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, n REAL, b BLOB)"));
  EXPECT_FALSE(c->in_transaction());
  c->commit();    // nothing open: nothing happens
  c->rollback();

  auto cur = c->cursor();
  // The quote and the DROP in the name are bound as a value, so they stay plain text. The blob
  // needs its explicit length of 2, since its first byte is zero and would otherwise end it at
  // once.
  cur.execute(QStringLiteral("INSERT INTO t (name, n, b) VALUES (?, ?, ?)"),
              {QStringLiteral("张三'; DROP TABLE t; --"), 1.5, QByteArray("\x00\x01", 2)});
  EXPECT_TRUE(c->in_transaction());
  EXPECT_EQ(cur.rowcount(), 1);
  EXPECT_EQ(cur.lastrowid(), 1);
  // The row count of executemany is the sum over all value sets, here 2, and an invalid QVariant
  // is bound as NULL.
  cur.executemany(QStringLiteral("INSERT INTO t (name) VALUES (?)"), {{QStringLiteral("a")}, {QVariant()}});
  EXPECT_EQ(cur.rowcount(), 2);
  // All three inserts belong to the same implicit transaction, so one rollback empties the table
  // again.
  c->rollback();
  EXPECT_FALSE(c->in_transaction());
  EXPECT_EQ(c->execute(QStringLiteral("SELECT count(*) FROM t")).fetchone()->values()[0].toInt(), 0);

  c->execute(QStringLiteral("INSERT INTO t (name, n) VALUES (?, ?)"), {QStringLiteral("李四"), 2});
  c->commit();
  auto rows = c->execute(QStringLiteral("SELECT id, name, n, b FROM t")).fetchall();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].value(QStringLiteral("name")).toString(), QStringLiteral("李四"));
  EXPECT_TRUE(rows[0][3].isNull());
  // A query opens no transaction and reports no row count.
  auto q = c->execute(QStringLiteral("SELECT * FROM t WHERE id = ?"), {rows[0][0]});
  // -1 stands for "no count", which keeps a query distinct from a change that touched 0 rows.
  EXPECT_EQ(q.rowcount(), -1);
  EXPECT_FALSE(c->in_transaction());
}

TEST_F(DbWrapperTest, RefusesASecondStatementAndWrongBindings) {
  auto c = open_file(QStringLiteral("data/w.db"), false);
  c->execute(QStringLiteral("CREATE TABLE t (x)"));
  try {
    // The second statement is refused with a Programming error instead of being silently ignored
    // or run.
    c->execute(QStringLiteral("INSERT INTO t VALUES (1); DROP TABLE t"));
    FAIL();
  } catch (const DbError& e) {
    EXPECT_EQ(e.error_class(), DbErrorClass::Programming);
  }
  c->execute(QStringLiteral("INSERT INTO t VALUES (1); -- trailing comment is fine"));
  // Two values for one placeholder are an error; surplus values are not dropped.
  EXPECT_THROW(c->execute(QStringLiteral("INSERT INTO t VALUES (?)"), {1, 2}), DbError);
  // Exactly one schema entry means that t survived the refused DROP.
  EXPECT_EQ(c->execute(QStringLiteral("SELECT name FROM sqlite_master")).fetchall().size(), 1u);
}

TEST_F(DbWrapperTest, ErrorsAreTypedWithSqliteCodes) {
  auto c = open_file(QStringLiteral("data/w.db"), false);
  c->execute(QStringLiteral("CREATE TABLE t (x UNIQUE)"));
  // This row makes the first case below a duplicate in the UNIQUE column.
  c->execute(QStringLiteral("INSERT INTO t VALUES (1)"));
  struct Case {
    QString sql;
    DbErrorClass cls;
    int code;
  } cases[] = {
      {QStringLiteral("INSERT INTO t VALUES (1)"), DbErrorClass::Integrity, SQLITE_CONSTRAINT},
      {QStringLiteral("SELECT * FROM missing"), DbErrorClass::Operational, SQLITE_ERROR},
      {QStringLiteral("ALTER TABLE t ADD COLUMN x TEXT"), DbErrorClass::Operational, SQLITE_ERROR},
  };
  // The expected codes are primary ones: the duplicate gives SQLITE_CONSTRAINT, not the extended
  // code for a unique index. ADD_FAILURE, unlike FAIL, lets the remaining cases run.
  for (const Case& k : cases) {
    try {
      c->execute(k.sql);
      ADD_FAILURE() << k.sql.toStdString();
    } catch (const DbError& e) {
      EXPECT_EQ(e.error_class(), k.cls) << k.sql.toStdString();
      EXPECT_EQ(e.code(), k.code) << k.sql.toStdString();
      EXPECT_FALSE(e.message().isEmpty());
    }
  }
  try {
    c->execute(QStringLiteral("SELECT * FROM missing"));
  } catch (const DbError& e) {
    // Callers can tell a missing table from other failures that share the general SQLITE_ERROR
    // code, such as the duplicate column above.
    EXPECT_TRUE(e.is_missing_table_or_column());
  }
}

TEST_F(DbWrapperTest, AnotherThreadIsRefused) {
  auto c = open_file(QStringLiteral("data/w.db"), false);
  bool refused = false;
  std::thread([&] {
    // Each call has its own try block because an exception leaving a thread function would end the
    // whole process. The result is read only after join, so the flag needs no lock.
    try {
      c->execute(QStringLiteral("SELECT 1"));
    } catch (const DbError& e) {
      refused = e.error_class() == DbErrorClass::Programming;
    }
    try {
      c->close();
    } catch (const DbError&) {
    }
  }).join();
  EXPECT_TRUE(refused);
  // The refused close must have had no effect: the owning thread can still use the connection.
  EXPECT_FALSE(c->is_closed());
  EXPECT_EQ(c->execute(QStringLiteral("SELECT 1")).fetchone()->values()[0].toInt(), 1);
}

TEST_F(DbWrapperTest, CursorOfAnotherThreadCannotBeFetched) {
  auto c = open_file(QStringLiteral("data/w.db"), false);
  c->execute(QStringLiteral("CREATE TABLE t (v INTEGER)"));
  c->executemany(QStringLiteral("INSERT INTO t (v) VALUES (?)"), {{1}, {2}, {3}});
  c->commit();
  DbCursor cur = c->execute(QStringLiteral("SELECT v FROM t ORDER BY v"));
  ASSERT_EQ(cur.fetchone()->values()[0].toInt(), 1);
  bool refused = false;
  std::thread([&] {
    try {
      // The refusal has to come before the cursor moves. Row 1 has been read already, so if this
      // call took row 2, the owner would next see 3.
      cur.fetchone();
    } catch (const DbError& e) {
      refused = e.error_class() == DbErrorClass::Programming;
    }
  }).join();
  EXPECT_TRUE(refused);
  // The owner goes on where it was.
  EXPECT_EQ(cur.fetchone()->values()[0].toInt(), 2);
  EXPECT_EQ(cur.fetchone()->values()[0].toInt(), 3);
  EXPECT_FALSE(cur.fetchone().has_value());
}

TEST_F(DbWrapperTest, StreamingReadGivesTheValuesOfTheBufferedRows) {
  auto c = open_file(QStringLiteral("data/w.db"), false);
  // Column v has no declared type and so no affinity, which lets SQLite keep each value in the
  // storage class it was bound with.
  c->execute(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, v)"));
  const QByteArray bom("\xEF\xBB\xBF" "x");
  // The eight values are picked for their edges: an empty text next to NULL, a blob starting with
  // a zero byte, a text with a leading byte order mark, and "12abc", which must not be read as the
  // integer 12.
  c->executemany(QStringLiteral("INSERT INTO t (v) VALUES (?)"),
                 {{QStringLiteral("张三")}, {QString("")}, {QVariant()}, {7}, {2.5}, {QByteArray("\x00\x01", 2)},
                  {QString::fromUtf8(bom)}, {QStringLiteral("12abc")}});
  c->commit();
  const QString sql = QStringLiteral("SELECT id, v FROM t ORDER BY id");
  const std::vector<DbRow> buffered = c->execute(sql).fetchall();

  DbCursor cur = c->cursor();
  std::size_t n = 0;
  cur.execute_each(sql, {}, [&](const DbRowView& r) {
    // Inside the lambda a failed ASSERT leaves only this callback, not the test, but it keeps the
    // index below within the buffered rows.
    ASSERT_LT(n, buffered.size());
    const QVariant want = buffered[n][1];
    EXPECT_EQ(r.size(), 2);
    EXPECT_EQ(r.integer(0), std::optional<qint64>(buffered[n][0].toLongLong()));
    EXPECT_EQ(r.value(1), want) << n;
    // The type is compared as well, because QVariant can treat numbers of different types as
    // equal.
    EXPECT_EQ(r.value(1).typeId(), want.typeId()) << n;
    // text converts while utf8 does not: for the integer 7, text gives "7" but utf8 is null.
    EXPECT_EQ(r.text(1), want.toString()) << n;
    EXPECT_EQ(r.is_text(1), want.typeId() == QMetaType::QString) << n;
    // Bytes only for texts; an empty text has them, empty.
    EXPECT_EQ(r.utf8(1).isNull(), !r.is_text(1)) << n;
    if (r.is_text(1)) {
      EXPECT_EQ(r.utf8(1).toByteArray(), want.toString().toUtf8()) << n;
    }
    EXPECT_EQ(r.integer(1).has_value(), want.typeId() == QMetaType::LongLong) << n;
    // Columns outside 0 to 1 give an invalid value or an empty text, not an error.
    EXPECT_FALSE(r.value(5).isValid());
    EXPECT_TRUE(r.text(-1).isEmpty());
    ++n;
  });
  // Guards against a stream that ends early, which the checks inside the callback could not
  // notice.
  EXPECT_EQ(n, buffered.size());
  EXPECT_EQ(cur.description(), (QStringList{QStringLiteral("id"), QStringLiteral("v")}));
  // The stream has consumed its rows, so nothing is left for fetchone, although the column names
  // remain available.
  EXPECT_FALSE(cur.fetchone().has_value());
  EXPECT_EQ(cur.rowcount(), -1);
  EXPECT_FALSE(c->in_transaction());
}

TEST_F(DbWrapperTest, StreamingReadKeepsTheStatementRulesAndEndsOnErrors) {
  auto c = open_file(QStringLiteral("data/w.db"), false);
  c->execute(QStringLiteral("CREATE TABLE t (v INTEGER)"));
  DbCursor cur = c->cursor();
  // A change opens the transaction and counts its rows, as `execute` does.
  cur.execute_each(QStringLiteral("INSERT INTO t (v) VALUES (?), (?)"), {1, 2}, [](const DbRowView&) {});
  EXPECT_TRUE(c->in_transaction());
  EXPECT_EQ(cur.rowcount(), 2);
  c->commit();
  // One placeholder with no value and, below it, two statements in one text are refused here just
  // as in execute.
  EXPECT_THROW(cur.execute_each(QStringLiteral("SELECT v FROM t WHERE v = ?"), {}, [](const DbRowView&) {}), DbError);
  EXPECT_THROW(cur.execute_each(QStringLiteral("SELECT 1; SELECT 2"), {}, [](const DbRowView&) {}), DbError);

  // An error of the callback ends the read; the statement is given back and runs again.
  const QString sql = QStringLiteral("SELECT v FROM t ORDER BY v");
  int seen = 0;
  // The table holds two rows, but the exception at the first one stops the read and reaches the
  // caller with its own type, so seen stays at 1.
  EXPECT_THROW(cur.execute_each(sql, {},
                                [&](const DbRowView&) {
                                  ++seen;
                                  throw std::runtime_error("stop");
                                }),
               std::runtime_error);
  EXPECT_EQ(seen, 1);
  QList<qint64> values;
  // The same cursor and text start again from the first row. Had the aborted read left the
  // statement halfway, the value 1 would be missing.
  cur.execute_each(sql, {}, [&](const DbRowView& r) { values << *r.integer(0); });
  EXPECT_EQ(values, (QList<qint64>{1, 2}));

  bool refused = false;
  std::thread([&] {
    try {
      cur.execute_each(sql, {}, [](const DbRowView&) {});
    } catch (const DbError& e) {
      refused = e.error_class() == DbErrorClass::Programming;
    }
  }).join();
  EXPECT_TRUE(refused);
}

TEST_F(DbWrapperTest, KeyedFileIsEncryptedAndOpensOnlyWithItsKey) {
  {
    auto c = open_file(QStringLiteral("data/e.db"), true);
    c->execute(QStringLiteral("CREATE TABLE t (x)"));
    c->execute(QStringLiteral("INSERT INTO t VALUES ('机密客户')"));
    c->commit();
    // Closing first ends this connection's use of the file before its raw bytes are examined.
    c->close();
  }
  QFile f(QStringLiteral("data/e.db"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray all = f.readAll();
  // An unencrypted SQLite file begins with this text. The search for the stored value uses UTF-8,
  // the encoding SQLite uses for texts by default.
  EXPECT_FALSE(all.startsWith("SQLite format 3"));
  EXPECT_FALSE(all.contains(QStringLiteral("机密客户").toUtf8()));
  // Neither the group nor other users may have read permission on the file.
  EXPECT_EQ(QFile::permissions(QStringLiteral("data/e.db")) & (QFile::ReadGroup | QFile::ReadOther), 0);

  for (bool keyed_wrong : {true, false}) {
    DbOpenOptions o;
    if (keyed_wrong) o.key = QStringLiteral("wrong");
    // Opening succeeds even with a wrong key or none, because SQLCipher checks the key only when a
    // page is read. The error therefore appears at the first query, as SQLITE_NOTADB.
    auto c = DbConnection::open(QStringLiteral("data/e.db"), o);
    try {
      c->execute(QStringLiteral("SELECT count(*) FROM sqlite_master"));
      ADD_FAILURE();
    } catch (const DbError& e) {
      EXPECT_EQ(e.code(), SQLITE_NOTADB);
      EXPECT_EQ(e.error_class(), DbErrorClass::Database);
    }
  }
  auto good = open_file(QStringLiteral("data/e.db"), true);
  EXPECT_EQ(good->execute(QStringLiteral("SELECT x FROM t")).fetchone()->values()[0].toString(), QStringLiteral("机密客户"));
}

TEST_F(DbWrapperTest, AfterTransactionWorkWaitsForTheEndOfTheOpenTransaction) {
  auto conn = open_file(QStringLiteral("data/after.db"), false);
  conn->execute(QStringLiteral("CREATE TABLE t (v TEXT)"));
  QStringList ran;
  // Builds a callback that records its label and checks that no transaction is open while it runs.
  // It keeps only the pointer to the label, which is enough for string literals.
  auto note = [&ran](const char* what) {
    return [&ran, what](DbConnection& c) {
      ran << QString::fromLatin1(what);
      EXPECT_FALSE(c.in_transaction());
    };
  };
  conn->after_transaction(note("idle"));  // nothing open: at once
  conn->execute(QStringLiteral("INSERT INTO t VALUES ('a')"));
  conn->after_transaction(note("after rollback"));
  // The second note is still waiting, because the insert before it opened a transaction; the
  // rollback releases it.
  EXPECT_EQ(ran, QStringList{QStringLiteral("idle")});
  conn->rollback();
  conn->execute(QStringLiteral("INSERT INTO t VALUES ('b')"));
  // An exception from queued work must neither escape from commit nor keep the work queued after
  // it from running.
  conn->after_transaction([](DbConnection&) { throw std::runtime_error("ignored"); });
  conn->after_transaction(note("after commit"));
  conn->commit();
  conn->execute(QStringLiteral("INSERT INTO t VALUES ('c')"));
  // Here close ends the transaction: the uncommitted 'c' is discarded first, and then the callback
  // runs on a connection that can still write and commit.
  conn->after_transaction([&ran](DbConnection& c) {
    ran << QStringLiteral("on close");
    c.execute(QStringLiteral("INSERT INTO t VALUES ('written on close')"));
    c.commit();
  });
  conn->close();
  EXPECT_EQ(ran, (QStringList{QStringLiteral("idle"), QStringLiteral("after rollback"), QStringLiteral("after commit"),
                              QStringLiteral("on close")}));
  auto again = open_file(QStringLiteral("data/after.db"), false);
  DbCursor c = again->execute(QStringLiteral("SELECT v FROM t ORDER BY rowid"));
  QStringList values;
  for (const auto& r : c.fetchall()) values << r[0].toString();
  // 'a' was rolled back and 'c' was dropped by close, which leaves 'b' and the row written by the
  // queued callback, in the order of their insertion.
  EXPECT_EQ(values, (QStringList{QStringLiteral("b"), QStringLiteral("written on close")}));
}

}  // namespace
}  // namespace vm::test
