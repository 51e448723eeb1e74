#include "ammo/ammo_schema.h"

#include <map>
#include <memory>
#include <mutex>

namespace vm {

namespace {

// SQLite changes this number whenever the schema changes, also when another connection does it, so
// comparing it shows whether an earlier check still holds. -1 stands for no row.
qint64 schema_version(DbConnection& conn) {
  const auto row = conn.execute(QStringLiteral("PRAGMA schema_version")).fetchone();
  return row ? (*row)[0].toLongLong() : -1;
}

// The connections that have every table, each with the schema version it had then: a
// load or save on them skips the checks until the schema changes.
class Ensured {
 public:
  // Both the connection and the version must match: a known connection whose schema has changed
  // since counts as unchecked.
  bool contains(const DbConnection& conn, qint64 version) {
    std::lock_guard<std::mutex> lk(m_);
    const auto it = seen_.find(conn.weak_from_this());
    return it != seen_.end() && it->second == version;
  }
  void add(const DbConnection& conn, qint64 version) {
    std::lock_guard<std::mutex> lk(m_);
    // Entries of closed connections go on each add, which keeps the map from growing with every
    // connection ever opened.
    std::erase_if(seen_, [](const auto& e) { return e.first.expired(); });
    seen_[conn.weak_from_this()] = version;
  }

 private:
  std::mutex m_;
  // Weak keys don't keep a connection alive. owner_less compares ownership and not addresses, so
  // the order stays steady after a key expires, and a new connection at a reused address isn't
  // taken for the old one. This needs connections owned by a shared_ptr.
  std::map<std::weak_ptr<const DbConnection>, qint64, std::owner_less<std::weak_ptr<const DbConnection>>> seen_;
};

Ensured& ensured() {
  static Ensured e;
  return e;
}

QStringList column_names(DbConnection& conn, const QString& table) {
  QStringList names;
  // The table name goes into the SQL text as it is, so pass only fixed names. In the rows that
  // come back, column 1 is the column's name.
  DbCursor c = conn.execute(QStringLiteral("PRAGMA table_info(%1)").arg(table));
  for (const DbRow& r : c.fetchall()) names << r[1].toString();
  return names;
}

}  // namespace

// The statements can be run again at no harm because of IF NOT EXISTS, but a table that exists
// keeps its old columns. A column added to a CREATE statement here therefore also needs an ALTER
// TABLE step in ensure_schema. Indexes come after the tables they name.
const QStringList& SCHEMA() {
  static const QStringList schema = {
      QStringLiteral("CREATE TABLE IF NOT EXISTS vm_exhibition (\n"
                     "        id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                     "        name TEXT NOT NULL UNIQUE,\n"
                     "        country TEXT DEFAULT '',\n"
                     "        schedule TEXT DEFAULT '',\n"
                     "        start_date TEXT DEFAULT '',\n"
                     "        end_date TEXT DEFAULT '',\n"
                     "        tenant_id TEXT DEFAULT ''\n"
                     "    )"),
      QStringLiteral("CREATE TABLE IF NOT EXISTS vm_exhibition_alias (\n"
                     "        alias_norm TEXT NOT NULL,\n"
                     "        exhibition_id INTEGER NOT NULL,\n"
                     "        alias TEXT DEFAULT '',\n"
                     "        PRIMARY KEY (alias_norm, exhibition_id)\n"
                     "    )"),
      QStringLiteral("CREATE TABLE IF NOT EXISTS vm_source (\n"
                     "        id TEXT PRIMARY KEY,\n"
                     "        exhibition_id INTEGER,\n"
                     "        exhibition_name TEXT DEFAULT '',\n"
                     "        title TEXT NOT NULL,\n"
                     "        path TEXT DEFAULT '',\n"
                     "        industry TEXT DEFAULT '',\n"
                     "        uploaded_at TEXT DEFAULT '',\n"
                     "        buckets_json TEXT DEFAULT '',\n"
                     "        sort_key INTEGER DEFAULT 0,\n"
                     "        mode TEXT DEFAULT ''\n"
                     "    )"),
      QStringLiteral("CREATE TABLE IF NOT EXISTS vm_source_scope (\n"
                     "        source_id TEXT NOT NULL,\n"
                     "        industry TEXT DEFAULT '',\n"
                     "        scope TEXT DEFAULT '专属',\n"
                     "        PRIMARY KEY (source_id, industry)\n"
                     "    )"),
      QStringLiteral("CREATE TABLE IF NOT EXISTS vm_block (\n"
                     "        id TEXT PRIMARY KEY,\n"
                     "        source_id TEXT NOT NULL,\n"
                     "        exhibition_id INTEGER,\n"
                     "        exhibition_name TEXT DEFAULT '',\n"
                     "        industry TEXT DEFAULT '',\n"
                     "        dimension TEXT DEFAULT '',\n"
                     "        content TEXT DEFAULT '',\n"
                     "        product_line TEXT DEFAULT '',\n"
                     "        quote TEXT DEFAULT '',\n"
                     "        need_check INTEGER DEFAULT 0,\n"
                     "        used_by_json TEXT DEFAULT '',\n"
                     "        reactions_json TEXT DEFAULT '',\n"
                     "        directory_ref TEXT DEFAULT '',\n"
                     "        created_at TEXT DEFAULT ''\n"
                     "    )"),
      QStringLiteral("CREATE TABLE IF NOT EXISTS vm_source_resolution (\n"
                     "        source_id TEXT PRIMARY KEY,\n"
                     "        exhibition_id INTEGER,\n"
                     "        exhibition_name TEXT DEFAULT '',\n"
                     "        confidence REAL DEFAULT 0,\n"
                     "        evidence TEXT DEFAULT '',\n"
                     "        resolved_by TEXT DEFAULT '',\n"
                     "        resolved_at TEXT DEFAULT ''\n"
                     "    )"),
      QStringLiteral("CREATE INDEX IF NOT EXISTS ix_vm_source_ex ON vm_source(exhibition_id)"),
      QStringLiteral("CREATE INDEX IF NOT EXISTS ix_vm_block_source ON vm_block(source_id)"),
      QStringLiteral("CREATE INDEX IF NOT EXISTS ix_vm_alias ON vm_exhibition_alias(alias_norm)"),
  };
  return schema;
}

void ensure_schema(DbConnection& conn) {
  // Inside a caller's transaction the checks join it and the caller commits: a save keeps
  // its work in one transaction.
  const bool own = !conn.in_transaction();
  // Read before any statement below runs, so that the end of the function can tell whether the
  // schema changed in between.
  const qint64 version = schema_version(conn);
  if (ensured().contains(conn, version)) return;
  // An exception here leaves the function before the connection is remembered, so the next call
  // runs all statements again.
  for (const QString& sql : SCHEMA()) conn.execute(sql);
  bool whole = true;  // no late column failed to come
  // ADD COLUMN fails in SQLite when the column exists, hence the look at the column list first. A
  // table just created above already has the column.
  try {
    if (!column_names(conn, QStringLiteral("vm_source")).contains(QLatin1String("mode")))
      conn.execute(QStringLiteral("ALTER TABLE vm_source ADD COLUMN mode TEXT DEFAULT ''"));
  } catch (const std::exception&) {
    whole = false;
  }
  // A separate try, so that a failure on vm_source doesn't keep vm_block from its columns. Within
  // this one, a failure on quote also skips need_check until a later call.
  try {
    const QStringList cols = column_names(conn, QStringLiteral("vm_block"));
    if (!cols.contains(QLatin1String("quote")))
      conn.execute(QStringLiteral("ALTER TABLE vm_block ADD COLUMN quote TEXT DEFAULT ''"));
    if (!cols.contains(QLatin1String("need_check")))
      conn.execute(QStringLiteral("ALTER TABLE vm_block ADD COLUMN need_check INTEGER DEFAULT 0"));
  } catch (const std::exception&) {
    whole = false;
  }
  // The commit comes before the version is read again, so the number remembered is that of the
  // committed schema.
  if (own) conn.commit();
  // Tables made inside a caller's transaction count only once it has committed them.
  const qint64 now = schema_version(conn);
  // In a caller's transaction the connection is remembered only if nothing here changed the
  // schema. If a missing index takes the version from 12 to 13, this call records nothing; after
  // the caller's commit the next call finds 13 before and after, and records it. After a failed
  // column upgrade nothing is recorded either, so it is tried again.
  if (whole && (own || now == version)) ensured().add(conn, now);
}

// The memory is keyed by the raw connection, so checks made through either overload count for
// both.
void ensure_schema(PooledConnection& conn) { ensure_schema(conn.raw()); }

bool has_data(DbConnection& conn) {
  try {
    DbCursor c = conn.execute(QStringLiteral("SELECT COUNT(*) FROM vm_exhibition"));
    const auto row = c.fetchone();
    // COUNT(*) gives a row for an empty table too, so the number decides and not the presence of a
    // row.
    return row && (*row)[0].toLongLong() > 0;
  } catch (const std::exception&) {
    // False may also mean that the table is absent or the query failed; it doesn't prove that the
    // table is empty.
    return false;
  }
}

bool has_data(PooledConnection& conn) { return has_data(conn.raw()); }

}  // namespace vm
