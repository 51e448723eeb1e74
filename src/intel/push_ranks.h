#pragma once
// Ranks of the push candidates (grade, stage), feedback action words, and the stored
// verdicts of the borderline judge.
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

#include "db/db.h"

namespace vm {

// "A" 0, "B" 1, "C" 2, anything else 3 (trimmed, upper-cased).
int _p2_grade_rank(const QString& grade);
// ice 0 … dormant 4, anything else 9 (trimmed, case kept).
int _p2_stage_rank(const QString& stage);
// "sent", "ignored", "done" or "".
QString _p2_norm_action(const QString& action);

struct JudgeVerdict {
  QString verdict;
  qint64 llm_score = 0;
  QString reason;
  bool operator==(const JudgeVerdict&) const = default;
};
// Stored verdicts of the item for these customers; never raises (the rows read before
// a failure stay). Ids go to the database in chunks of at most 900.
QHash<qint64, JudgeVerdict> _p2_judge_cache(DbConnection& conn, qint64 intel_id,
                                            const std::optional<QList<qint64>>& cids);

}  // namespace vm
