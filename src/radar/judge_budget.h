#pragma once
// The borderline judge's daily budget of model calls (a counter per Beijing day in
// p2_meta) and its verdict store (fit_judgements). Only the reservation commits, and only
// its failure is logged; the database functions let no error out.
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
// Takes one call from today's budget before the call is made; false when none is left
// or the count cannot be raised or committed (logged "[边界裁判] 今日调用计数写入失败，
// 不调用模型：…"), a stored count that is no number included. Under DB_WRITE_LOCK, committed at once in a
// transaction of its own, so every later item, target and run of the day sees it; on a
// connection inside the caller's transaction it joins that transaction instead.
bool _p2_reserve_judge_call(DbConnection& conn);
// Stores (or replaces) the verdict of one customer and item; the reason is cut to 200
// characters, a score that is no integer is stored as 0. A customer that no longer
// exists gets none.
void _p2_save_judgement(DbConnection& conn, qint64 cid, qint64 intel_id, const QVariant& rule_score,
                        const QVariant& llm_score, const QString& verdict, const QString& reason,
                        const QString& model = QStringLiteral("deepseek-chat"));

}  // namespace vm
