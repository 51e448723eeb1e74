/*
 * Reads exhibition aliases and source rows from the database and records which exhibition a source
 * was resolved to. The alias index is built on first use, shared by all threads as a read-only
 * object and kept until a reset drops it. Database errors stay inside these functions: readers
 * return what they have, and the writer stores nothing.
 */
#include "ammo/ammo_aliases.h"

#include <QDateTime>
#include <algorithm>
#include <mutex>

#include "ammo/ammo_schema.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"

namespace vm {

namespace {

// `m` guards both other fields. `generation` counts the resets, so that a build can tell whether
// one happened while it was reading.
struct AliasCache {
  std::mutex m;
  std::shared_ptr<const AliasIndex> index;
  quint64 generation = 0;
};

AliasCache& alias_cache() {
  static AliasCache c;
  return c;
}

}  // namespace

// Groups the rows by exhibition name in the order the names first appear. Empty aliases and those
// equal to the name are left out, so an exhibition with no other alias has no entry. If the query
// fails midway, the entries read so far are returned.
AliasIndex alias_index(DbConnection& conn) {
  AliasIndex out;
  try {
    conn.cursor().execute_each(
        QStringLiteral("SELECT e.name, a.alias FROM vm_exhibition_alias a JOIN vm_exhibition e ON a.exhibition_id = e.id"), {},
        [&out](const DbRowView& r) {
          const QString name = r.text(0), alias = r.text(1);
          if (alias.isEmpty() || alias == name) return;
          auto it = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == name; });
          if (it == out.end())
            out.append({name, {alias}});
          else
            it->second << alias;
        });
  } catch (const std::exception&) {
  }
  return out;
}

std::shared_ptr<const AliasIndex> _ammo_store_alias_cached() {
  AliasCache& c = alias_cache();
  quint64 generation;
  {
    std::lock_guard<std::mutex> g(c.m);
    if (c.index) return c.index;
    // Noted before the lock is released for the database work; threads that find no index may
    // build side by side.
    generation = c.generation;
  }
  auto built = std::make_shared<AliasIndex>();
  PooledConnectionPtr conn;
  try {
    conn = get_connection();
    ensure_schema(*conn);
    *built = alias_index(conn->raw());
  } catch (const std::exception&) {
    built->clear();
  }
  // Null when no connection could be had.
  if (conn) conn->close();
  std::lock_guard<std::mutex> g(c.m);
  // Another thread stored its index first: that one is returned, so callers share it.
  if (c.index) return c.index;
  // Stored only if no reset came in between: a build begun at generation 4 that ends at 5 may hold
  // old rows, so it goes to this caller alone.
  if (c.generation == generation) c.index = built;
  return built;
}

std::shared_ptr<const AliasIndex> _ammo_alias_index() { return _ammo_store_alias_cached(); }

// Holders of the old index keep it alive through their own pointer; the next lookup reads the
// database again.
void _reset_alias_cache() {
  AliasCache& c = alias_cache();
  std::lock_guard<std::mutex> g(c.m);
  c.index.reset();
  ++c.generation;
}

void note_resolution(DbConnection& conn, const QString& source_id, const QString& exhibition_name,
                     const QVariant& confidence, const QString& evidence, const QString& by) {
  try {
    // Stays null when the name is empty or unknown; the row is still written, with the name as
    // given.
    QVariant ex_id;
    if (!exhibition_name.isEmpty()) {
      DbCursor c = conn.execute(QStringLiteral("SELECT id FROM vm_exhibition WHERE name = ?"), {exhibition_name});
      if (const auto row = c.fetchone()) ex_id = (*row)[0];
    }
    double conf = 0.0;
    // A missing, null or empty confidence is stored as 0. Text is trimmed and parsed, so " 0.8 "
    // gives 0.8, while "high" is no number and nothing is written.
    if (confidence.isValid() && !confidence.isNull() && !(confidence.typeId() == QMetaType::QString && confidence.toString().isEmpty())) {
      bool ok = false;
      conf = confidence.typeId() == QMetaType::QString ? confidence.toString().trimmed().toDouble(&ok) : confidence.toDouble(&ok);
      if (!ok) return;
    }
    WriteTransaction tx(held_connection(conn));
    tx->execute(QStringLiteral("INSERT OR REPLACE INTO vm_source_resolution (source_id, exhibition_id, exhibition_name, "
                               "confidence, evidence, resolved_by, resolved_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                {source_id, ex_id, exhibition_name, conf, evidence, by,
                 QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
    tx.commit();
  } catch (const std::exception&) {
    // Not stored: the transaction has rolled back; the note is evidence only.
  }
}

QList<QVariantMap> source_rows(DbConnection& conn) {
  QList<QVariantMap> out;
  try {
    // The left join keeps sources that have no scope row, and counting blocks in a subquery keeps
    // them from multiplying the rows.
    conn.cursor().execute_each(
        QStringLiteral("SELECT s.id, s.exhibition_name, s.title, s.industry, s.uploaded_at, sc.scope, "
                       "(SELECT COUNT(*) FROM vm_block b WHERE b.source_id = s.id) "
                       "FROM vm_source s LEFT JOIN vm_source_scope sc ON sc.source_id = s.id ORDER BY s.rowid"),
        {}, [&out](const DbRowView& r) {
          out.append({{"id", r.value(0)},
                      {"exhibition", r.value(1)},
                      {"title", r.value(2)},
                      {"industry", r.value(3)},
                      {"uploaded_at", r.value(4)},
                      {"scope", r.text(5)},
                      {"blocks", r.value(6).toLongLong()}});
        });
  } catch (const std::exception&) {
  }
  return out;
}

}  // namespace vm
