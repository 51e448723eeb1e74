#include "radar/run_days.h"

#include <QCoreApplication>
#include <QDateTime>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>

#include "core/clock.h"
#include "core/error_text.h"
#include "core/log.h"
#include "db/write_transaction.h"
#include "exhibitions/ex_index.h"

namespace vm {

namespace {

std::mutex OWNER_LOCK;
QString owner_for_tests;

// This run of the program, as its claims name it: its process and the moment it first
// claimed, so a later process with the same number is another run.
QString claim_owner() {
  std::lock_guard<std::mutex> g(OWNER_LOCK);
  if (!owner_for_tests.isEmpty()) return owner_for_tests;
  static const QString own =
      QStringLiteral("%1-%2").arg(QCoreApplication::applicationPid()).arg(QDateTime::currentMSecsSinceEpoch());
  return own;
}

// Statements in a transaction of their own, under the lock: the rows they changed, 0
// after a failure, which is logged.
qint64 write_mark(DbConnection& conn, const std::function<qint64()>& statements) {
  try {
    WriteTransaction tx(WriteTransaction::lock_only);
    // Committing here would also commit whatever the caller left open.
    if (conn.in_transaction()) throw std::runtime_error("connection has an open transaction");
    // Only the mark's own transaction is open from here on.
    tx.open(held_connection(conn));
    const qint64 changed = statements();
    tx.commit();
    return changed;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[雷达标记] 写入失败：") + error_text(e));
  }
  return 0;
}

}  // namespace

bool _radar_ran_today(DbConnection& conn, const QString& run_date, const QString& ex_name, const QString& industry) {
  try {
    // A mark of the industry by either of its names: an earlier build marked the day
    // under the other one.
    DbParams params{run_date, ex_name};
    const QString by_industry = IntelIndustryNames().sql_in(QStringLiteral("industry"), industry, params);
    params << claim_owner();
    DbCursor cur = conn.execute(
        QStringLiteral("SELECT 1 FROM radar_run_days WHERE run_date = ? AND exhibition = ? AND ") + by_industry +
            QStringLiteral(" AND COALESCE(claimed_by, '') IN ('', ?)"),
        params);
    return cur.fetchone().has_value();
  } catch (const std::exception&) {
    return false;
  }
}

bool _radar_mark_run(DbConnection& conn, const QString& run_date, const QString& ex_name, const QString& industry) {
  const QString owner = claim_owner();
  const QString now = get_beijing_time().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  return write_mark(conn, [&] {
           qint64 changed = conn.execute(QStringLiteral("INSERT OR IGNORE INTO radar_run_days (run_date, exhibition, "
                                                        "industry, created_at, claimed_by) VALUES (?, ?, ?, ?, ?)"),
                                         {run_date, ex_name, industry, now, owner})
                                .rowcount();
           // A claim of an ended run that never answered is no run of the day: this one
           // takes its place.
           if (changed == 0)
             changed = conn.execute(QStringLiteral("UPDATE radar_run_days SET created_at = ?, claimed_by = ? WHERE "
                                                   "run_date = ? AND exhibition = ? AND industry = ? AND "
                                                   "COALESCE(claimed_by, '') NOT IN ('', ?)"),
                                    {now, owner, run_date, ex_name, industry, owner})
                           .rowcount();
           return changed;
         }) > 0;
}

namespace {

// One statement on this program's own claim of the pair; its parameters are the pair and
// the claim's owner.
void on_own_claim(DbConnection& conn, const QString& sql, const QString& run_date, const QString& ex_name,
                  const QString& industry) {
  const DbParams params{run_date, ex_name, industry, claim_owner()};
  write_mark(conn, [&] { return conn.execute(sql, params).rowcount(); });
}

}  // namespace

void _radar_unmark_run(DbConnection& conn, const QString& run_date, const QString& ex_name, const QString& industry) {
  on_own_claim(conn,
               QStringLiteral("DELETE FROM radar_run_days WHERE run_date = ? AND exhibition = ? AND industry = ? AND "
                              "claimed_by = ?"),
               run_date, ex_name, industry);
}

void _radar_settle_run(DbConnection& conn, const QString& run_date, const QString& ex_name, const QString& industry) {
  on_own_claim(conn,
               QStringLiteral("UPDATE radar_run_days SET claimed_by = '' WHERE run_date = ? AND exhibition = ? AND "
                              "industry = ? AND claimed_by = ?"),
               run_date, ex_name, industry);
}

void _set_radar_claim_owner_for_tests(const QString& owner) {
  std::lock_guard<std::mutex> g(OWNER_LOCK);
  owner_for_tests = owner;
}

}  // namespace vm
