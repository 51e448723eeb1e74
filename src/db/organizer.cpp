/*
 * Turns the edition's view mode into an organizer code and finds or creates the row of
 * `organizers` under that code. Both the sync and the id lookup start from the code and share the
 * two helpers, which run on whatever connection they are given. Standard exceptions end here as
 * fallback values, so callers check for an empty name or a 0 id.
 */
#include "db/organizer.h"

#include "core/error_text.h"
#include "db/db_pool.h"
#include "core/edition.h"
#include "core/log.h"
#include "db/write_transaction.h"

namespace vm {
namespace {

std::optional<qint64> lookup_id(DbConnection& c, const QString& code) {
  auto row = c.execute(QStringLiteral("SELECT id FROM organizers WHERE code = ?"), {code}).fetchone();
  if (!row) return std::nullopt;
  return (*row)[0].toLongLong();
}

// Relies on the UNIQUE code: an existing row keeps its id, name and aliases.
void insert_missing(DbConnection& c, const QString& code) {
  c.execute(QStringLiteral("INSERT OR IGNORE INTO organizers (code, name) VALUES (?, '')"), {code});
}

}  // namespace

QString current_organizer_code() {
  try {
    const QString mode = view_mode();
    if (mode == QLatin1String("project")) return QStringLiteral("qingke");
    if (mode == QLatin1String("industry")) return QStringLiteral("lantour");
  } catch (const std::exception&) {
  }
  return QStringLiteral("custom");
}

std::pair<QString, QString> sync_organizer_meta() {
  const QString code = current_organizer_code();
  QString name, aliases;
  if (code == QLatin1String("qingke") || code == QLatin1String("lantour")) {
    try {
      name = host_company_legal();
      aliases = host_company_aliases().join(QLatin1Char(','));
    } catch (const std::exception&) {
      // The name may already be set when the aliases throw; clearing both skips the UPDATE, so the
      // stored pair stays as it was.
      name.clear();
      aliases.clear();
    }
  }
  try {
    QString stored;
    {
      // Inside a caller's open write this is a part of it, committed with it.
      WriteTransaction tx;
      insert_missing(tx->raw(), code);
      if (!name.isEmpty()) {
        tx->execute(QStringLiteral("UPDATE organizers SET name = ?, aliases = ? WHERE code = ?"), {name, aliases, code});
      }
      tx.commit();
      // Read back because `name` is empty for "custom" or after a failed lookup, while the row may
      // hold an earlier name.
      auto row = tx->execute(QStringLiteral("SELECT name FROM organizers WHERE code = ?"), {code}).fetchone();
      if (row) stored = (*row)[0].toString();
    }
    return {code, stored.isEmpty() ? name : stored};
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[主办方同步失败] ") + error_text(e));
    return {code, QString()};
  }
}

qint64 current_organizer_id(DbConnection* conn) {
  const QString code = current_organizer_code();
  try {
    if (conn) {
      if (auto id = lookup_id(*conn, code)) return *id;
      try {
        insert_missing(*conn, code);  // joins the caller's transaction
        if (auto id = lookup_id(*conn, code)) return *id;
      } catch (const std::exception&) {
      }
      return 0;
    }
    {
      // The usual case ends with this read, without a write transaction.
      ReadLease lease;
      if (auto id = lookup_id(lease->raw(), code)) return *id;
    }
    WriteTransaction tx;
    // A row added since the read above is simply ignored here, and the lookup below finds it.
    insert_missing(tx->raw(), code);
    tx.commit();
    return lookup_id(tx->raw(), code).value_or(0);
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace vm
