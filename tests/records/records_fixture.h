/*
 * Gives the record tests a database at the current schema and short helpers to fill and query it.
 * SetUp closes the thread's pooled connection, makes the data folder and builds the tables;
 * TearDown closes the connection again, so the next test opens a fresh one. The helpers go through
 * conn(), so on the test's thread they also see rows not yet committed. A derived fixture that
 * wants no show-link table must clear with_exhibitions_table_ before it calls this SetUp.
 */
#pragma once
// A customer database in the test's working folder with the tables the records use,
// on the thread's pooled connection.
#include <QString>
#include <QStringList>

#include "records/customer_record.h"
#include "db/db.h"
#include "db/db_pool.h"
#include "db/schema.h"
#include "db/write_lock.h"
#include "db/db_test_fixture.h"
#include <QDir>

namespace vm::test {

// Brings the database of `conn` to the current schema; without the show-link table when asked.
inline void create_record_tables(DbConnection& conn, bool with_exhibitions_table = true);

class RecordsDbTest : public DbTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  PooledConnectionPtr conn() { return get_connection(); }
  // Inserts a customer with the given columns (plain SQL, bypassing the write path).
  qint64 add_customer(const CustomerFields& fields);
  qint64 scalar(const QString& sql, const DbParams& params = {});
  QString text(const QString& sql, const DbParams& params = {});
  QStringList column(const QString& sql, const DbParams& params = {});

  bool with_exhibitions_table_ = true;
};

}  // namespace vm::test


namespace vm::test {

inline void create_record_tables(DbConnection& conn, bool with_exhibitions_table) {
  // Ends any transaction still open on `conn` before init_db, which is not handed this connection,
  // works on the database.
  conn.commit();
  init_db();
  if (!with_exhibitions_table) {
    conn.execute(QStringLiteral("DROP TABLE customer_exhibitions"));
    conn.commit();
  }
}

inline void RecordsDbTest::SetUp() {
  _db_pool_close_thread();
  QDir().mkpath(QStringLiteral("data"));
  create_record_tables(get_connection()->raw(), with_exhibitions_table_);
}

inline void RecordsDbTest::TearDown() { _db_pool_close_thread(); }

inline qint64 RecordsDbTest::add_customer(const CustomerFields& fields) {
  QStringList cols, marks;
  DbParams params;
  for (const auto& [k, v] : fields) {
    cols << k;
    marks << QStringLiteral("?");
    params << v;
  }
  auto c = conn();
  // With no fields the column list would be empty, which SQLite does not accept, hence DEFAULT
  // VALUES. Column names go into the SQL as they are; the values are bound.
  DbCursor cur = cols.isEmpty()
                     ? c->execute(QStringLiteral("INSERT INTO customers DEFAULT VALUES"))
                     : c->execute(QStringLiteral("INSERT INTO customers (%1) VALUES (%2)")
                                      .arg(cols.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                                  params);
  const qint64 id = cur.lastrowid();
  // This also commits whatever else the test had pending on the connection.
  c->commit();
  return id;
}

inline qint64 RecordsDbTest::scalar(const QString& sql, const DbParams& params) {
  DbCursor cur = conn()->execute(sql, params);
  auto row = cur.fetchone();
  // No row gives 0, the same as a count of zero.
  return row ? (*row)[0].toLongLong() : 0;
}

inline QString RecordsDbTest::text(const QString& sql, const DbParams& params) {
  DbCursor cur = conn()->execute(sql, params);
  auto row = cur.fetchone();
  return row ? (*row)[0].toString() : QString();
}

inline QStringList RecordsDbTest::column(const QString& sql, const DbParams& params) {
  QStringList out;
  DbCursor cur = conn()->execute(sql, params);
  for (const DbRow& r : cur.fetchall()) out << r[0].toString();
  return out;
}

}  // namespace vm::test
