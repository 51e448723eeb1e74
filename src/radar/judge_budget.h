#pragma once
// The borderline judge's daily budget of model calls (a counter per Beijing day in
// p2_meta) and its verdict store (fit_judgements). Nothing here commits or logs; the
// three database functions let no error out.
#include <QDate>
#include <QString>
#include <QVariant>
#include <optional>

#include "db/db.h"

namespace vm {

// "fit_judge_calls:YYYY-MM-DD" of the day, today (Beijing) by default.
QString _p2_judge_budget_key(const std::optional<QDate>& today = std::nullopt);
// Calls still allowed today, at least 0. The setting `p2_judge_daily_budget` is read at
// every check: empty, zero or null allows none; text that is no number gives the default.
int _p2_judge_budget_left(DbConnection& conn);
// Counts one call today. The count is read and then replaced, so the caller holds
// DB_WRITE_LOCK around its transaction; a stored count that is no number stays as it is.
void _p2_bump_judge_budget(DbConnection& conn);
// Stores (or replaces) the verdict of one customer and item; the reason is cut to 200
// characters, a score that is no integer is stored as 0.
void _p2_save_judgement(DbConnection& conn, qint64 cid, qint64 intel_id, const QVariant& rule_score,
                        const QVariant& llm_score, const QString& verdict, const QString& reason,
                        const QString& model = QStringLiteral("deepseek-chat"));

}  // namespace vm
