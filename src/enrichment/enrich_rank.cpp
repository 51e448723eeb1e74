/*
 * Turns each queue candidate into a (situation, priority, id) tuple and picks the smallest, so
 * situation outweighs priority and the id settles what is left. The situation comes from the
 * status, the temperature, the days of silence and whether a chat digest exists. If ranking
 * throws, the first row as read is taken instead.
 */
#include "enrichment/enrich_rank.h"

#include <algorithm>
#include <exception>

#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "records/customer_rules.h"

namespace vm {

namespace {

// An unknown key takes 2, the same place as "following", so it neither jumps ahead nor sinks to
// the end.
int situation_order(const QString& key) {
  if (key == QLatin1String("ice")) return 0;
  if (key == QLatin1String("activate")) return 1;
  if (key == QLatin1String("following")) return 2;
  if (key == QLatin1String("partner")) return 3;
  if (key == QLatin1String("dormant")) return 4;
  return 2;
}

// Days since the last interaction's date; 0 without one or for any other form.
int silent_days(const QString& last_interaction, const QDate& today) {
  if (last_interaction.isEmpty()) return 0;
  const QDate d = QDate::fromString(cp_left(last_interaction, 10), QStringLiteral("yyyy-MM-dd"));
  if (!d.isValid()) return 0;
  // A date after today gives a negative count. The clamp keeps a far-off date within int before
  // the cast.
  return static_cast<int>(std::clamp<qint64>(d.daysTo(today), -1000000, 1000000));
}

}  // namespace

EnrichRank _need_rank(const EnrichCandidate& c, const QDate& today) {
  // Priority 0 ranks as 3; left as it is, it would sort ahead of 1.
  const int priority = c.priority == 0 ? 3 : c.priority;
  const QString situation = compute_situation(c.status, c.temperature, silent_days(c.last_interaction, today),
                                              !py_strip(c.chat_digest).isEmpty());
  return {situation_order(situation), priority, c.cid};
}

std::optional<EnrichCandidate> choose_enrich_candidate(std::vector<EnrichCandidate> rows, const QDate& today) {
  if (rows.empty()) return std::nullopt;
  try {
    std::vector<std::pair<EnrichRank, size_t>> keyed;
    keyed.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) keyed.emplace_back(_need_rank(rows[i], today), i);
    // (0, 3, 9) sorts before (1, 1, 2). The row index travels with its key, so the rows themselves
    // stay in read order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const EnrichCandidate& chosen = rows[keyed.front().second];
    log_line(QStringLiteral("[自动补全] 局面优先选中 id=") + QString::number(chosen.cid) +
             QStringLiteral("（局面排序后第 1 位）"));
    return chosen;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[自动补全局面排序失败，退回原顺序] ") + error_text(e));
    return rows.front();
  }
}

}  // namespace vm
