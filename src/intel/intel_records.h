#pragma once
// The stored intel item (daily_intel), its push links to customers (customer_intel) and
// the audit of rejected items (p1_rejected_intel): the shared operations on them.
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <optional>

#include "db/db.h"
#include "intel/intel_classifier.h"

namespace vm {

// The days, today included, in which radar intel is shown in the banner and consumed.
inline constexpr int RADAR_VISIBLE_DAYS = 7;
// The first day of the visible window, "YYYY-MM-DD" (Beijing): today minus 6 days.
QString radar_window_start();

// Further customer_intel columns of a new link, in order. Only cluster_id, tenant_id
// and sales_name are accepted.
using IntelLinkExtra = QList<QPair<QString, QVariant>>;

// Writes one push link in the caller's transaction and returns its status: "pending"
// when `start_pending`, else "unread". `fit` is stored cut to an integer. Errors reach
// the caller; an extra column outside the accepted three is refused before any SQL.
QString _insert_customer_intel(DbCursor& cursor, qint64 cust_id, qint64 intel_id, const QString& intel_date,
                               const QString& target_exhibition, const QString& industry, double fit,
                               const QString& reason, const QString& stage, bool start_pending = false,
                               const std::optional<IntelLinkExtra>& extra = std::nullopt);

// Turns the oldest queued link of the visible window for the working context into the
// shown one; its id, or none when there was nothing to promote or the step failed.
// No industry (none) matches no link.
std::optional<qint64> _promote_next_pending_intel(DbCursor& c, qint64 customer_id, const QString& current_ex,
                                                  const std::optional<QString>& current_ind);

// Links made on `today_str`: with a salesperson's name, that person's links plus every
// link without a name. 0 on any error.
qint64 _p2_pushed_today(DbCursor& cursor, const QString& today_str, const QString& sales_name = QString());

// The audit table of rejected items, created where the first row is written.
inline constexpr const char* P1_REJECTED_INTEL_SQL =
    "CREATE TABLE IF NOT EXISTS p1_rejected_intel (id INTEGER PRIMARY KEY, content TEXT, tags TEXT, "
    "intel_date TEXT, target_exhibition TEXT, industry TEXT, source_url TEXT, pub_date TEXT, signal_type TEXT, "
    "reject_reason TEXT, rejected_at TEXT)";

struct RejectedIntel {
  QString content;
  QString tags;
  QString intel_date;
  QString target_exhibition;
  QString industry;
  QString source_url;
  QString pub_date;
  std::optional<qint64> row_id;  // none: a new row; an id replaces that row
};

// One audit row for a rejected item. It survives the caller's rollback and never
// commits the caller's pending writes: inside an open transaction of the thread's
// connection it is written right after that transaction ends. Never raises.
void _record_rejected_intel(const IntelClass& cls, const RejectedIntel& item = {});

}  // namespace vm
