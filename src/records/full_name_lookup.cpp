/*
 * Runs single-row lookups on the customers table, each under a read lease of its own; an empty
 * optional means that no row matched.
 */
#include "records/full_name_lookup.h"

#include "db/db_pool.h"
#include "db/write_transaction.h"

namespace vm {

std::optional<QString> stored_contact_for_full_name(const QString& name) {
  ReadLease lease;
  DbCursor cur = lease.cursor();
  cur.execute(QStringLiteral("SELECT id, name FROM customers WHERE full_name = ? OR company = ?"), {name, name});
  const std::optional<DbRow> row = cur.fetchone();
  if (!row) return std::nullopt;
  return (*row)[1].toString();
}

std::optional<QString> stored_full_name(qint64 cid) {
  ReadLease lease;
  DbCursor cur = lease.cursor();
  // COALESCE gives empty text for a NULL name, so none is left to mean a missing customer.
  cur.execute(QStringLiteral("SELECT COALESCE(full_name,'') FROM customers WHERE id = ?"), {cid});
  const std::optional<DbRow> row = cur.fetchone();
  if (!row) return std::nullopt;
  return (*row)[0].toString();
}

}  // namespace vm
