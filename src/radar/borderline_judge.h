#pragma once
// The borderline judge: customers whose rule fit lies in the borderline band are put to
// the text model once per intel item, within the day's budget. Deciding (the cache, the
// budget, the model call) and storing (the verdicts) are two steps, so a run can ask the
// model while it holds no write lock and store under it afterwards. The call itself is
// counted when it is decided on, before it is made.
#include <QHash>
#include <QPair>
#include <QString>
#include <vector>

#include "db/db.h"
#include "radar/run_records.h"

namespace vm {

// One verdict the model gave, to be stored.
struct JudgeSave {
  qint64 cid = 0;
  int rule_score = 0;
  qint64 llm_score = 0;
  QString verdict;  // "push" or "pool"
  QString reason;   // at most 80 characters
};

struct BorderlineJudgement {
  qint64 intel_id = 0;
  QHash<qint64, QPair<int, QString>> passed;  // customer -> (fit, reason)
  std::vector<JudgeSave> saves;
};

// The prompt for the item's fact text and up to 30 candidates.
QString _judge_prompt(const QString& content, const QString& detail, const std::vector<const PushCandidate*>& judged);

// Reads the stored verdicts, takes the call from the budget (which commits the count on
// its own) and asks the model; writes nothing else. Only the verdicts the model gave are
// kept for storing: a customer it did not answer (a failed call, an unreadable answer,
// one beyond the 30 in the prompt) stays out of this run and is asked again later.
BorderlineJudgement _judge_borderline_decide(DbConnection& conn, const QString& content, const QString& detail,
                                             const std::vector<PushCandidate>& pairs);
// The verdicts, in the caller's transaction (under DB_WRITE_LOCK).
void _judge_borderline_store(DbConnection& conn, const BorderlineJudgement& j);
// Both steps at once.
QHash<qint64, QPair<int, QString>> _judge_borderline_fit(DbConnection& conn, const QString& content,
                                                         const QString& detail, const std::vector<PushCandidate>& pairs);

}  // namespace vm
