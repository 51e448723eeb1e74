/*
 * Turns push candidates into sortable keys and picks from them: `_p2_select_candidates` works out
 * the quota left for the day, ranks the candidates through `_p2_candidate_rank` and walks them
 * from the best down. The silent days in the key come from the customer's last message.
 */
#include "radar/push_choice.h"

#include <QSet>
#include <algorithm>
#include <stdexcept>

#include "core/clock.h"
#include "core/config_store.h"
#include "core/text.h"
#include "exhibitions/exh_clock.h"
#include "intel/intel_records.h"
#include "intel/push_ranks.h"

namespace vm {

int _p2_silent_days(qint64 cust_id, const QHash<qint64, LastMessage>* dict_silent, const std::optional<QDate>& today) {
  if (!dict_silent) return 0;
  auto it = dict_silent->constFind(cust_id);
  if (it == dict_silent->constEnd() || it->role != QLatin1String("assistant")) return 0;
  // Only the calendar day counts in the end: a message of 23:50 yesterday is one day old at 00:10.
  const QDateTime at =
      naive_from_string(cp_left(it->created_at, 16), QStringLiteral("yyyy-MM-dd HH:mm"));
  if (!at.isValid()) return 0;
  const qint64 days = at.date().daysTo(today ? *today : exh_beijing_today());
  return days > 0 ? static_cast<int>(days) : 0;
}

PushRankKey _p2_candidate_rank(const PushCandidate& cand, const QHash<qint64, LastMessage>* dict_silent,
                               const std::optional<QDate>& today) {
  return _p2_rank_key(cand.fit, cand.weight, cand.grade, cand.stage, _p2_silent_days(cand.cust_id, dict_silent, today),
                      cand.intel_id);
}

PushRankKey _p2_rank_key(qint64 fit, qint64 weight, const QString& grade, const QString& stage, int silent_days,
                         qint64 intel_id) {
  // Values where more is better are negated, since the array sorts upward: fit 60 with weight 5
  // gives -65 and comes before -50.
  return {-(fit + weight), _p2_grade_rank(grade), _p2_stage_rank(stage), -static_cast<qint64>(silent_days), intel_id};
}

PushChoice _p2_select_candidates(const std::vector<PushCandidate>& cands, DbCursor& cursor, const QString& today_str,
                                 const QHash<qint64, LastMessage>* dict_silent, const QVariant& limit,
                                 const std::optional<QDate>& today) {
  bool ok = false;
  const qint64 lim = py_strip(limit.toString()).toLongLong(&ok);
  if (!ok) throw std::invalid_argument("limit is not an integer");
  const QString sales_name = CONFIG.get_string("sales_name");
  PushChoice out;
  qint64 remain = std::max<qint64>(0, lim - _p2_pushed_today(cursor, today_str, sales_name));
  if (remain <= 0) return out;
  std::vector<std::pair<PushRankKey, const PushCandidate*>> ranked;
  ranked.reserve(cands.size());
  // One day for the whole ranking, so it cannot change at midnight between two candidates.
  const QDate day = today ? *today : exh_beijing_today();
  // The pointers lead into `cands`, which must outlive the returned choice.
  for (const PushCandidate& c : cands) ranked.emplace_back(_p2_candidate_rank(c, dict_silent, day), &c);
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QSet<qint64> taken;
  for (const auto& [key, c] : ranked) {
    // Ranked order makes the first hit the customer's best item; skipped ones cost no quota.
    if (taken.contains(c->cust_id)) continue;
    out.picked.push_back(c);
    taken.insert(c->cust_id);
    if (--remain <= 0) break;
  }
  out.remain = static_cast<int>(remain);
  return out;
}

}  // namespace vm
