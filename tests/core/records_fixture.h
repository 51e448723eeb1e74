/*
 * Gives record tests a set of customer tables and short helpers to fill and read them. SetUp drops
 * the thread's pooled connection, makes the data folder and creates the tables on a fresh
 * connection; TearDown drops that connection again. The helpers ask the pool for the connection on
 * each call, so a test need not hold one. add_customer commits its row, and the read helpers
 * reduce a query to a number, a text or a list.
 */
#pragma once
// A customer database in the test's working folder with the tables the records use,
// on the thread's pooled connection.
#include <QString>
#include <QStringList>

#include "core/customer_record.h"
#include "core/db.h"
#include "core/db_pool.h"
#include "core/write_lock.h"
#include "db_test_fixture.h"
#include <QDir>

namespace vm::test {

// Creates the record tables (as the schema run makes them) on `conn`, and commits.
inline void create_record_tables(DbConnection& conn, bool with_exhibitions_table = true);

class RecordsDbTest : public DbTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  PooledConnectionPtr conn() { return get_connection(); }
  // Inserts a customer with the given columns (plain SQL, bypassing the write path).
  qint64 add_customer(const CustomerFields& fields);
  // A query without rows gives 0, so a check for 0 cannot tell a missing row from a stored zero.
  qint64 scalar(const QString& sql, const DbParams& params = {});
  // A query without rows gives a null string, which compares equal to an empty one.
  QString text(const QString& sql, const DbParams& params = {});
  // Takes the first column of each row in the order the query yields them; a test that compares
  // the list needs an ORDER BY.
  QStringList column(const QString& sql, const DbParams& params = {});

  // SetUp reads this, so a derived fixture has to change it in its constructor; in a test body it
  // is too late.
  bool with_exhibitions_table_ = true;
};

}  // namespace vm::test


namespace vm::test {

// Running it twice on one database does no harm: tables and indexes are made only if absent, and
// the organizer rows are skipped on a repeat because their code is unique. For the same reason a
// table that already exists keeps its old columns. The default argument stands at the declaration
// above and may not be repeated here.
inline void create_record_tables(DbConnection& conn, bool with_exhibitions_table) {
  // Order counts: a table comes before its indexes, and organizers before its rows. Defaults
  // matter to tests that insert few columns: a bare customer gets the status 待破冰 and the grade B,
  // while columns without a default, such as name or temperature, are NULL.
  QStringList ddl = {
      "CREATE TABLE IF NOT EXISTS customers (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, company TEXT, "
      "product_line TEXT, status TEXT DEFAULT '待破冰', note TEXT, created_at TEXT, last_interaction TEXT, "
      "image_path TEXT, full_name TEXT, search_confidence TEXT, anchor_name TEXT, search_evidence TEXT, "
      "history_summary TEXT, summary_until_id INTEGER DEFAULT 0, phone TEXT, role TEXT, focus TEXT, "
      "registration TEXT, temperature TEXT, is_pinned INTEGER DEFAULT 0, exhibition_ids TEXT DEFAULT '', "
      "role_type TEXT, exhibition_profiles TEXT DEFAULT '{}', product_subline TEXT, ignored_count INTEGER DEFAULT 0, "
      "industry TEXT DEFAULT '', private_radar_done INTEGER DEFAULT 0, customer_grade TEXT DEFAULT 'B', "
      "time_window TEXT DEFAULT '', time_logic TEXT DEFAULT '', customer_type TEXT DEFAULT '', "
      "target_country TEXT DEFAULT '', overseas_gaps TEXT DEFAULT '', booth_need TEXT DEFAULT '', "
      "budget TEXT DEFAULT '', import_batch_id TEXT DEFAULT '', is_activated INTEGER DEFAULT 0, "
      "time_logic_at TEXT DEFAULT '', time_basis TEXT DEFAULT '', chat_digest TEXT DEFAULT '', "
      "temperature_locked INTEGER DEFAULT 0, grade_locked INTEGER DEFAULT 0, organizer_id INTEGER DEFAULT 0, "
      "downstream TEXT DEFAULT '', segment_key TEXT DEFAULT '', tenant_id TEXT DEFAULT '')",
      "CREATE TABLE IF NOT EXISTS messages (id INTEGER PRIMARY KEY AUTOINCREMENT, customer_id INTEGER, role TEXT, "
      "content TEXT, created_at TEXT, thinking TEXT, search_text TEXT, search_source TEXT, thinking_time REAL)",
      "CREATE TABLE IF NOT EXISTS message_events (id INTEGER PRIMARY KEY AUTOINCREMENT, customer_id INTEGER, "
      "msg_id INTEGER DEFAULT 0, kind TEXT, payload TEXT, created_at TEXT)",
      "CREATE INDEX IF NOT EXISTS idx_msg_events_cid ON message_events(customer_id, id)",
      "CREATE TABLE IF NOT EXISTS customer_facts (id INTEGER PRIMARY KEY AUTOINCREMENT, customer_id INTEGER, "
      "key TEXT, value TEXT, owner TEXT DEFAULT 'customer', source TEXT DEFAULT '', confidence TEXT DEFAULT 'mid', "
      "created_at TEXT)",
      "CREATE INDEX IF NOT EXISTS idx_facts_cid ON customer_facts(customer_id, key)",
      "CREATE TABLE IF NOT EXISTS build_tasks (task_key TEXT PRIMARY KEY, stage TEXT DEFAULT '', cid INTEGER DEFAULT 0, "
      "updated_at TEXT DEFAULT '')",
      "CREATE TABLE IF NOT EXISTS enrich_queue (customer_id INTEGER PRIMARY KEY, priority INTEGER DEFAULT 3, "
      "status TEXT DEFAULT 'pending', tries INTEGER DEFAULT 0, updated_at TEXT DEFAULT '', "
      "quality_reason TEXT DEFAULT '', quality_score INTEGER DEFAULT 0, quality_seen INTEGER DEFAULT 0)",
      "CREATE TABLE IF NOT EXISTS organizers (id INTEGER PRIMARY KEY AUTOINCREMENT, code TEXT UNIQUE, "
      "name TEXT DEFAULT '', aliases TEXT DEFAULT '', phone TEXT DEFAULT '', note TEXT DEFAULT '')",
      "INSERT OR IGNORE INTO organizers (code, name) VALUES ('qingke', '')",
      "INSERT OR IGNORE INTO organizers (code, name) VALUES ('lantour', '')",
      "INSERT OR IGNORE INTO organizers (code, name) VALUES ('custom', '')",
      "CREATE TABLE IF NOT EXISTS style_samples (id INTEGER PRIMARY KEY AUTOINCREMENT, orig TEXT, edit TEXT, "
      "created_at TEXT, situation TEXT DEFAULT 'all', processed INTEGER DEFAULT 0)",
      "CREATE TABLE IF NOT EXISTS customer_events (id INTEGER PRIMARY KEY AUTOINCREMENT, customer_id INTEGER, "
      "event_type TEXT, content TEXT, created_at TEXT)",
      "CREATE INDEX IF NOT EXISTS idx_event_cid ON customer_events(customer_id)",
      "CREATE INDEX IF NOT EXISTS idx_cust_exh ON customers(exhibition_ids)",
  };
  // Without this table, a statement that names customer_exhibitions fails, which lets a test cover
  // a database that lacks it. The UNIQUE pair allows a customer each exhibition name once.
  if (with_exhibitions_table) {
    ddl << "CREATE TABLE IF NOT EXISTS customer_exhibitions (id INTEGER PRIMARY KEY AUTOINCREMENT, "
           "customer_id INTEGER NOT NULL, exhibition_name TEXT NOT NULL, industry TEXT DEFAULT '', "
           "quarter TEXT DEFAULT '', created_at TEXT, tenant_id TEXT DEFAULT '', "
           "UNIQUE(customer_id, exhibition_name))"
        << "CREATE INDEX IF NOT EXISTS idx_cust_exh_cid ON customer_exhibitions(customer_id)";
  }
  // Each entry is a single statement, so a further table or index goes in as an entry of its own.
  for (const QString& s : ddl) conn.execute(s);
  conn.commit();
}

inline void RecordsDbTest::SetUp() {
  // Closed first, since a connection kept from an earlier test on this thread could still be open
  // on that test's database.
  _db_pool_close_thread();
  // The folder has to exist before the connection opens: SQLite creates a missing database file
  // but not a missing folder.
  QDir().mkpath(QStringLiteral("data"));
  create_record_tables(get_connection()->raw(), with_exhibitions_table_);
}

// TearDown runs before the fixture is destroyed, so the connection is closed before any base class
// cleans up.
inline void RecordsDbTest::TearDown() { _db_pool_close_thread(); }

inline qint64 RecordsDbTest::add_customer(const CustomerFields& fields) {
  QStringList cols, marks;
  DbParams params;
  // Names, marks and values grow in step, so the nth mark binds the nth value. Fields name and
  // phone give "INSERT INTO customers (name,phone) VALUES (?,?)". Column names go into the SQL as
  // text because a mark can stand only for a value.
  for (const auto& [k, v] : fields) {
    cols << k;
    marks << QStringLiteral("?");
    params << v;
  }
  auto c = conn();
  // SQLite does not accept empty column and value lists, so a customer without fields needs the
  // DEFAULT VALUES form.
  DbCursor cur = cols.isEmpty()
                     ? c->execute(QStringLiteral("INSERT INTO customers DEFAULT VALUES"))
                     : c->execute(QStringLiteral("INSERT INTO customers (%1) VALUES (%2)")
                                      .arg(cols.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                                  params);
  // Taken from the cursor of this insert before anything else runs on the connection. The commit
  // that follows lets other connections see the row.
  const qint64 id = cur.lastrowid();
  c->commit();
  return id;
}

inline qint64 RecordsDbTest::scalar(const QString& sql, const DbParams& params) {
  DbCursor cur = conn()->execute(sql, params);
  auto row = cur.fetchone();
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
