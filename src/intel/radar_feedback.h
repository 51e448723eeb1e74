#pragma once
// The one writer of the salesperson's actions on pushed radar intel: one row of
// radar_feedback per customer, item and action, with the customer's segment, the
// salesperson, the link's show and industry. The link's own status is the caller's.
#include <QString>
#include <optional>

#include "db/db.h"

namespace vm {

// Inside the caller's write transaction, on its cursor; neither commits nor rolls back.
// `action` in any accepted spelling ("sent", "ignored", "done"); `at` in the form
// "%Y-%m-%d %H:%M:%S", none or empty for now (Beijing time). 1 when the row was
// written; 0 for a refused call (no action, customer or item) or a failure, which is
// logged. Never throws for a database error.
int record_radar_feedback(DbCursor& cursor, qint64 customer_id, qint64 intel_id, const QString& action,
                          const std::optional<QString>& at = std::nullopt);

}  // namespace vm
