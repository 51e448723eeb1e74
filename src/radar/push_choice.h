#pragma once
// The push rank key and the run's one choice of pushes: every candidate ranked once, one
// push per customer, within what is left of the salesperson's daily top.
#include <QDate>
#include <QHash>
#include <QVariant>
#include <array>
#include <optional>
#include <vector>

#include "db/db.h"
#include "intel/intel_fit.h"
#include "radar/dispatch_prefetch.h"
#include "radar/run_records.h"

namespace vm {

// Smaller ranks first: -(fit + weight), grade, stage, -silent days, intel id.
using PushRankKey = std::array<qint64, 5>;

// Whole calendar days since our own last message that the customer left unanswered;
// 0 when the customer spoke last, for no message or an unreadable time. `today`
// defaults to Beijing's date.
int _p2_silent_days(qint64 cust_id, const QHash<qint64, LastMessage>* dict_silent,
                    const std::optional<QDate>& today = std::nullopt);

// The key from its parts, for records other than push candidates (the to-do list).
PushRankKey _p2_rank_key(qint64 fit, qint64 weight, const QString& grade, const QString& stage, int silent_days,
                         qint64 intel_id);
PushRankKey _p2_candidate_rank(const PushCandidate& cand, const QHash<qint64, LastMessage>* dict_silent = nullptr,
                               const std::optional<QDate>& today = std::nullopt);

struct PushChoice {
  std::vector<const PushCandidate*> picked;  // the records themselves, in rank order
  int remain = 0;                            // quota left after the choice
};

// `limit` is turned into an integer (text digits included); other text throws
// std::invalid_argument. One count query through `cursor`.
PushChoice _p2_select_candidates(const std::vector<PushCandidate>& cands, DbCursor& cursor, const QString& today_str,
                                 const QHash<qint64, LastMessage>* dict_silent = nullptr,
                                 const QVariant& limit = P2_SALES_DAILY_TOP,
                                 const std::optional<QDate>& today = std::nullopt);

}  // namespace vm
