#pragma once
// The sales feedback mix: how the salespeople treated the last seven days of intel of an
// industry (which dimensions they sent on, which they ignored), and how the ten queries
// of a run are shared out among the four budgeted dimensions as a result. Read-only.
#include <QDate>
#include <QString>
#include <QVariant>
#include <utility>
#include <vector>

#include "db/db.h"

namespace vm {

// (tags of the intel, action): "sent", "ignored" or another status.
using SalesRow = std::pair<QVariant, QString>;

// The feedback text for the prompt; "" when the counting fails (logged).
QString _get_sales_feedback_stats(DbConnection& conn, const QString& current_ind, const QDate& today);
// Sends and ignores of the intel of `current_ind` from the seven days before `today` on;
// an empty list on any error.
std::vector<SalesRow> _fetch_sales_data(DbConnection& conn, const QString& current_ind, const QDate& today);
// Judgement lines and the allocation line. Throws for a tags value that is not text.
QString _analyze_preferences(const std::vector<SalesRow>& rows);

}  // namespace vm
