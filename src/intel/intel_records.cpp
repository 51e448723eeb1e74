/*
 * Writes customer links and the audit of rejected items, and moves queued links forward. The link
 * functions run on the caller's cursor and so share the fate of its transaction, while the audit
 * row is deferred until that transaction has ended. _insert_customer_intel creates a link as
 * "pending" or "unread", and _promote_next_pending_intel later turns one "pending" link into
 * "unread". Insertion lets errors through; promotion, counting and auditing absorb them.
 */
#include "intel/intel_records.h"

#include <cmath>
#include <stdexcept>

#include "core/clock.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "exhibitions/cluster_id.h"
#include "exhibitions/ex_index.h"
#include "exhibitions/exh_clock.h"

namespace vm {
namespace {

QVariant text_or_empty(const QString& s) { return s.isNull() ? QString(QLatin1String("")) : s; }

void log_rejected_failure(const std::exception& e) {
  log_line(QStringLiteral("[拒单审计] 写入失败：") + error_text(e));
}

// Catches its own errors because it runs as a callback, possibly long after the try block in
// _record_rejected_intel has been left.
void write_rejected_row(DbConnection& conn, const DbParams& values) {
  try {
    WriteTransaction tx(held_connection(conn));
    tx->execute(QString::fromUtf8(P1_REJECTED_INTEL_SQL));
    // The values are matched to the columns by position, so their order must follow
    // P1_REJECTED_INTEL_SQL. A NULL id in the INTEGER PRIMARY KEY column makes SQLite assign one.
    tx->execute(QStringLiteral("INSERT OR REPLACE INTO p1_rejected_intel VALUES (?,?,?,?,?,?,?,?,?,?,?)"), values);
    tx.commit();
  } catch (const std::exception& e) {
    log_rejected_failure(e);
  }
}

}  // namespace

// Both ends count: with 7 visible days, the 10th of a month gives the 4th.
QString radar_window_start() {
  return exh_beijing_today().addDays(-(RADAR_VISIBLE_DAYS - 1)).toString(QStringLiteral("yyyy-MM-dd"));
}

QString _insert_customer_intel(DbCursor& cursor, qint64 cust_id, qint64 intel_id, const QString& intel_date,
                               const QString& target_exhibition, const QString& industry, double fit,
                               const QString& reason, const QString& stage, bool start_pending,
                               const std::optional<IntelLinkExtra>& extra) {
  // Column names go into the SQL text and can't be bound as parameters, so only names from this
  // list get through.
  static const QStringList allowed_extra = {QStringLiteral("cluster_id"), QStringLiteral("tenant_id"),
                                            QStringLiteral("sales_name")};
  // Converting NaN or an infinity to an integer below would be undefined behaviour.
  if (!std::isfinite(fit)) throw std::invalid_argument("fit is not a finite number");
  const QString status = start_pending ? QStringLiteral("pending") : QStringLiteral("unread");
  QStringList cols = {QStringLiteral("customer_id"),   QStringLiteral("intel_id"),   QStringLiteral("intel_date"),
                      QStringLiteral("status"),        QStringLiteral("target_exhibition"),
                      QStringLiteral("industry"),      QStringLiteral("fit_score"),  QStringLiteral("fit_reason"),
                      QStringLiteral("stage_at_push")};
  // Same order as cols, since the marks are filled by position. The fit loses its fraction towards
  // zero: 7.9 is stored as 7.
  DbParams values = {cust_id, intel_id, intel_date, status, target_exhibition, industry,
                     static_cast<qint64>(std::trunc(fit)), reason, stage};
  if (extra) {
    for (const auto& [col, value] : *extra) {
      if (!allowed_extra.contains(col)) {
        throw std::invalid_argument("customer_intel has no extra column " + col.toStdString());
      }
      cols << col;
      values << value;
    }
  }
  QStringList marks;
  for (qsizetype i = 0; i < cols.size(); ++i) marks << QStringLiteral("?");
  cursor.execute(QStringLiteral("INSERT INTO customer_intel (%1) VALUES (%2)")
                     .arg(cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                 values);
  return status;
}

// A failure is logged and returned as none, so the caller can't tell it from an empty queue and
// goes on with its transaction.
std::optional<qint64> _promote_next_pending_intel(DbCursor& c, qint64 customer_id, const QString& current_ex,
                                                  const std::optional<QString>& current_ind) {
  try {
    // The working industry's links by every name they are filed under; without an
    // industry, none.
    DbParams params{customer_id, radar_window_start(), radar_cluster_id(current_ex), current_ex};
    // In SQL nothing equals NULL, so the null value bound when there is no industry makes this
    // condition match no row.
    QString by_industry = QStringLiteral("industry = ?");
    if (current_ind) by_industry = IntelIndustryNames().sql_in(QStringLiteral("industry"), *current_ind, params);
    else params << QVariant();
    // A link belongs to the exhibition by its cluster or by its exact name. The id settles ties
    // within a day. Queued links older than the window are passed over and stay "pending".
    c.execute(QStringLiteral("SELECT id FROM customer_intel WHERE customer_id = ? AND intel_date >= ? AND "
                             "(COALESCE(cluster_id,'') = ? OR target_exhibition = ?) AND ") +
                  by_industry + QStringLiteral(" AND status = 'pending' ORDER BY intel_date ASC, id ASC LIMIT 1"),
              params);
    const auto row = c.fetchone();
    if (!row) return std::nullopt;
    const qint64 id = (*row)[0].toLongLong();
    c.execute(QStringLiteral("UPDATE customer_intel SET status = 'unread' WHERE id = ?"), {id});
    return id;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[雷达补位] 失败：") + error_text(e));
    return std::nullopt;
  }
}

// Counts by the link's intel_date, whatever its status. An error gives 0 without a log line, which
// looks the same as a day without links.
qint64 _p2_pushed_today(DbCursor& cursor, const QString& today_str, const QString& sales_name) {
  try {
    if (!sales_name.isEmpty()) {
      cursor.execute(QStringLiteral("SELECT COUNT(*) FROM customer_intel WHERE intel_date = ? AND "
                                    "(COALESCE(sales_name,'') = ? OR COALESCE(sales_name,'') = '')"),
                     {today_str, sales_name});
    } else {
      cursor.execute(QStringLiteral("SELECT COUNT(*) FROM customer_intel WHERE intel_date = ?"), {today_str});
    }
    const auto row = cursor.fetchone();
    if (!row || (*row)[0].isNull()) return 0;
    return (*row)[0].toLongLong();
  } catch (const std::exception&) {
    return 0;
  }
}

void _record_rejected_intel(const IntelClass& cls, const RejectedIntel& item) {
  try {
    // Built now rather than at the write, so rejected_at is the time of the rejection even when
    // the row has to wait. The content is cut to its first 4000 characters.
    const DbParams values = {item.row_id ? QVariant(*item.row_id) : QVariant(),
                             text_or_empty(cp_left(item.content, 4000)),
                             text_or_empty(item.tags),
                             text_or_empty(item.intel_date),
                             text_or_empty(item.target_exhibition),
                             text_or_empty(item.industry),
                             text_or_empty(item.source_url),
                             text_or_empty(item.pub_date),
                             text_or_empty(cls.signal_type),
                             text_or_empty(cls.reject_reason),
                             get_beijing_time().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))};
    // The thread's connection may hold the caller's open transaction: the row waits
    // until that ends, so it neither commits the caller's writes nor joins its rollback.
    get_connection()->raw().after_transaction([values](DbConnection& conn) { write_rejected_row(conn, values); });
  } catch (const std::exception& e) {
    log_rejected_failure(e);
  }
}

}  // namespace vm
