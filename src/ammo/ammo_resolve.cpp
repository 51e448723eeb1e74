/*
 * Places a material by trying rules from the strictest to the loosest and returning at the first
 * that leaves one distinct name. Normalised names and aliases are compared with the title and the
 * head, then the head's month-days and year-months with each candidate's scheduled span. Both date
 * rules end in the same decision step, where country words may settle a tie. A result without a
 * name has confidence 0 and says why in its evidence.
 */
#include "ammo/ammo_resolve.h"

#include <QHash>
#include <QSet>
#include <bitset>
#include <optional>

#include "ammo/ammo_dates.h"
#include "core/text.h"

namespace vm {

namespace {

// Whether a month-day of the material falls on one of the span's first 61 days (the days
// `_range_md` covers), without building that set.
bool meets_md(const std::set<MonthDay>& mds, const ExhRange& span) {
  // Years are ignored here, only month and day count. The bound of 60 includes the start, so a
  // span starting on 5 March is read up to 4 May at the latest.
  for (QDate d = span.start; d <= span.end && span.start.daysTo(d) <= 60; d = d.addDays(1))
    if (mds.count({d.month(), d.day()})) return true;
  return false;
}

// Whether a year-month of the material lies within the span's months (`_range_ym`).
bool meets_ym(const std::set<YearMonth>& yms, const ExhRange& span) {
  const YearMonth first{span.start.year(), span.start.month()}, last{span.end.year(), span.end.month()};
  // The set is ordered, so the first entry not before the span's first month decides alone. For a
  // span from 2024-11 to 2025-01 and the entries 2024-10 and 2025-02 it finds 2025-02, which lies
  // past the last month: no match.
  const auto it = yms.lower_bound(first);
  return it != yms.end() && *it <= last;
}

// Repeated names count once, so a candidate listed twice makes no tie with itself.
int distinct(const QStringList& names) { return int(QSet<QString>(names.begin(), names.end()).size()); }

// The tier's decision: its one name, or the one name its country words leave.
std::optional<Resolution> decide(const QStringList& hits, double confidence, const QString& evidence,
                                 const QString& head, const QStringList* country_list) {
  // An empty optional means undecided, and the caller goes on to its next rule.
  if (hits.isEmpty()) return std::nullopt;
  if (distinct(hits) == 1) return Resolution{hits.first(), confidence, evidence};
  if (!country_list || country_list->isEmpty()) return std::nullopt;
  QStringList cos;
  for (const QString& c : *country_list)
    if (!c.isEmpty() && head.contains(c)) cos << c;
  QStringList narrowed;
  for (const QString& h : hits)
    for (const QString& c : cos)
      if (h.contains(c)) {
        narrowed << h;
        break;
      }
  // The country costs 0.05: a month-day hit drops from 0.93 to 0.88, a year-month hit from 0.85 to
  // 0.80.
  if (!narrowed.isEmpty() && distinct(narrowed) == 1)
    return Resolution{narrowed.first(), confidence - 0.05, evidence + QStringLiteral("+country")};
  return std::nullopt;
}

}  // namespace

Resolution resolve(const QString& text, const QString& title, const QStringList& cands, const ojson& schedules,
                   const QStringList* country_list, const AliasIndex* alias_index) {
  QStringList candidates;
  for (const QString& c : cands)
    if (!c.isEmpty()) candidates << c;
  if (candidates.isEmpty()) return {QString(), 0.0, QStringLiteral("no_candidate")};

  // Only the head is read: the rest of a long text is never copied.
  const QString head = cp_left(title + QLatin1Char('\n') + cp_left(text, RESOLVE_HEAD_CHARS), RESOLVE_HEAD_CHARS);
  const QString n_head = _norm(head);
  // The UTF-16 units of the head: a name holding another one cannot be in it.
  std::bitset<65536> in_head;
  for (const QChar c : n_head) in_head.set(c.unicode());
  // A cheap test before the real search. It ignores order and repeats, so a true answer still
  // needs contains() to confirm it.
  const auto may_contain = [&in_head](const QString& n) {
    for (const QChar c : n)
      if (!in_head.test(c.unicode())) return false;
    return true;
  };
  const QString n_title = _norm(title);
  // Holds pointers into the caller's index, which must stay unchanged during the call. For a name
  // listed twice the first entry counts.
  QHash<QString, const QStringList*> aliases;
  if (alias_index)
    for (const auto& [name, list] : *alias_index)
      if (!aliases.contains(name)) aliases.insert(name, &list);

  QStringList exact, contains;
  for (const QString& cand : candidates) {
    // An alias that matches records the candidate it belongs to, not the alias. The first matching
    // name ends the search, so one pass adds at most one entry.
    QStringList names{cand};
    if (const QStringList* more = aliases.value(cand)) names << *more;
    for (const QString& name : names) {
      const QString n = _norm(name);
      if (n.isEmpty()) continue;
      if (n == n_title) {
        exact << cand;
        break;
      }
      if (may_contain(n) && n_head.contains(n)) {
        contains << cand;
        break;
      }
    }
  }
  if (!exact.isEmpty() && distinct(exact) == 1) return {exact.first(), 0.99, QStringLiteral("name_exact")};
  if (!contains.isEmpty() && distinct(contains) == 1) return {contains.first(), 0.95, QStringLiteral("name_contains")};

  const std::set<YearMonth> yms = _ym_set(head);
  const std::set<MonthDay> mds = _md_set(head);
  if (yms.empty() && mds.empty()) return {QString(), 0.0, QStringLiteral("no_date_in_text")};

  QStringList hits_md, hits_ym;
  for (const QString& cand : candidates) {
    ExhRange span;
    if (schedules.is_object())
      if (const auto it = schedules.find(to_utf8(cand)); it != schedules.end()) span = _sched_range(*it);
    // Without a valid start date a candidate takes part in neither date rule.
    if (!span.start.isValid()) continue;
    if (!mds.empty() && meets_md(mds, span)) hits_md << cand;
    if (!yms.empty() && meets_ym(yms, span)) hits_ym << cand;
  }
  // Month-days go first as the narrower evidence; a tie they can't settle may still be settled by
  // year-months.
  if (auto r = decide(hits_md, 0.93, QStringLiteral("date_hit"), head, country_list)) return *r;
  if (auto r = decide(hits_ym, 0.85, QStringLiteral("year_month_hit"), head, country_list)) return *r;
  return {QString(), 0.0, QStringLiteral("ambiguous_or_no_date_match")};
}

}  // namespace vm
