#include "db/purge.h"

namespace vm {
namespace {

void run(DbCursor& cur, const QString& sql, qint64 cid) {
  try {
    cur.execute(sql, {cid});
  } catch (const DbError& e) {
    if (!e.is_missing_table_or_column()) throw;
  }
}

}  // namespace

void purge_customer_rows(DbCursor& cur, qint64 cid) {
  // Practice messages first, while the practice records that own them still exist.
  run(cur, QStringLiteral("DELETE FROM roleplay_messages WHERE session_id IN (SELECT id FROM roleplay_sessions WHERE customer_id = ?)"), cid);
  for (const char* table : _CUSTOMER_CASCADE_TABLES) {
    run(cur, QStringLiteral("DELETE FROM ") + QString::fromLatin1(table) + QStringLiteral(" WHERE customer_id = ?"), cid);
  }
  run(cur, QStringLiteral("DELETE FROM build_tasks WHERE cid = ?"), cid);
}

}  // namespace vm
