#include "radar/run_days.h"

#include <exception>
#include <stdexcept>

#include "core/clock.h"
#include "core/error_text.h"
#include "core/log.h"
#include "db/write_transaction.h"

namespace vm {

bool _radar_ran_today(DbConnection& conn, const QString& run_date, const QString& ex_name, const QString& industry) {
  try {
    DbCursor cur = conn.execute(
        QStringLiteral("SELECT 1 FROM radar_run_days WHERE run_date = ? AND exhibition = ? AND industry = ?"),
        {run_date, ex_name, industry});
    return cur.fetchone().has_value();
  } catch (const std::exception&) {
    return false;
  }
}

namespace {

// One statement in a transaction of its own, under the lock: the rows it changed, 0
// after a failure, which is logged.
qint64 write_mark(DbConnection& conn, const QString& sql, const DbParams& params) {
  try {
    WriteTransaction tx(WriteTransaction::lock_only);
    // Committing here would also commit whatever the caller left open.
    if (conn.in_transaction()) throw std::runtime_error("connection has an open transaction");
    // Only the mark's own transaction is open from here on.
    tx.open(held_connection(conn));
    const qint64 changed = conn.execute(sql, params).rowcount();
    tx.commit();
    return changed;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[雷达标记] 写入失败：") + error_text(e));
  }
  return 0;
}

}  // namespace

bool _radar_mark_run(DbConnection& conn, const QString& run_date, const QString& ex_name, const QString& industry) {
  return write_mark(conn,
                    QStringLiteral("INSERT OR IGNORE INTO radar_run_days (run_date, exhibition, industry, "
                                   "created_at) VALUES (?, ?, ?, ?)"),
                    {run_date, ex_name, industry,
                     get_beijing_time().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))}) > 0;
}

void _radar_unmark_run(DbConnection& conn, const QString& run_date, const QString& ex_name, const QString& industry) {
  write_mark(conn, QStringLiteral("DELETE FROM radar_run_days WHERE run_date = ? AND exhibition = ? AND industry = ?"),
             {run_date, ex_name, industry});
}

void _radar_settle_run(DbConnection&, const QString&, const QString&, const QString&) {}

void _set_radar_claim_owner_for_tests(const QString&) {}

}  // namespace vm
