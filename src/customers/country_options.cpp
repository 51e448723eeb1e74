/*
 * Turns an industry's schedule into one option per country, and turns a stored binding back into
 * its countries. The schedule path finds the industry's record, keeps the nearest unfinished show
 * per country, then decides from the nearest show of all which options can be ticked. Both paths
 * get the country through country_of_exhibition, so a show without a known country drops out of
 * either.
 */
#include "customers/country_options.h"

#include <algorithm>

#include "core/text.h"
#include "customers/bound_lists.h"
#include "exhibitions/exh_dates.h"
#include "exhibitions/market_names.h"
#include "exhibitions/org_schedules.h"

namespace vm {

QStringList countries_of_binding(const QString& exhibition_ids) {
  QStringList out;
  for (const QString& ex : split_bound_plain(exhibition_ids)) {
    const QString c = country_of_exhibition(ex);
    if (!c.isEmpty() && !out.contains(c)) out << c;
  }
  return out;
}

std::vector<CountryOption> country_options_from_schedule(const QString& industry, const ojson& industries,
                                                         const QDate& today, bool early_open) {
  if (industry.isEmpty() || !industries.is_object()) return {};
  const ojson* record = nullptr;
  for (auto it = industries.begin(); it != industries.end(); ++it) {
    const QString key = from_utf8(it.key());
    // Matches in either direction, so a longer or a shorter industry name finds its record; the
    // first match in the map's order wins.
    if (industry.contains(key) || key.contains(industry)) {
      record = &it.value();
      break;
    }
  }
  if (!record) return {};
  std::vector<CountryOption> options;  // in the order the countries got their first option
  if (record->is_object()) {
    auto events = record->find("events");
    if (events != record->end() && events->is_array()) {
      for (const ojson& ev : *events) {
        // One malformed entry ends the whole build with an exception, with no partial list
        // returned.
        if (!ev.is_object()) throw std::runtime_error("schedule entry is not a record");
        const QString name = json_text(ev, "name");
        const QString date = json_text(ev, "date");
        const ExhRange r = _parse_exh_range(date);
        if (!r.start.isValid()) continue;
        // A show whose last day is today still counts.
        if (r.end.isValid() && r.end < today) continue;
        const QString country = country_of_exhibition(name);
        if (country.isEmpty()) continue;
        // Negative for a show already running, which therefore ranks ahead of those to come.
        const int days = int(today.daysTo(r.start));
        // August gives (8 - 1) / 3 + 1 = 3, so a 2026 show gets "2026-Q3".
        const int q = (r.start.month() - 1) / 3 + 1;
        CountryOption o{country, name, date, days,
                        QString::number(r.start.year()) + QStringLiteral("-Q") + QString::number(q), false,
                        QString::number(r.start.year()) + QStringLiteral("年Q") + QString::number(q)};
        auto have = std::find_if(options.begin(), options.end(), [&](const CountryOption& x) { return x.country == country; });
        if (have == options.end()) {
          // Replacing in place keeps the country's position; on equal days the earlier entry
          // stays.
          options.push_back(o);
        } else if (have->days > days) {
          *have = o;
        }
      }
    }
  }
  // min_element would return end() for an empty list, and nearest is dereferenced below.
  if (options.empty()) return {};
  const auto nearest = std::min_element(options.begin(), options.end(),
                                        [](const CountryOption& a, const CountryOption& b) { return a.days < b.days; });
  const QString base_q = nearest->q;
  // The open quarter is that of the nearest show, not of today: with shows in 2026-Q3 and 2026-Q4,
  // only the Q3 ones can be ticked unless early_open is set.
  for (CountryOption& o : options) o.selectable = early_open || o.q == base_q;
  // Stable, so countries with equal days keep the order of their first option.
  std::stable_sort(options.begin(), options.end(),
                   [](const CountryOption& a, const CountryOption& b) { return a.days < b.days; });
  return options;
}

}  // namespace vm
