/*
 * Plain substring lookups in the word tables give the radar's lead time and a text's trace of a
 * country.
 */
#include "exhibitions/open_days.h"

#include "exhibitions/exh_tables.h"
#include "exhibitions/market_names.h"

namespace vm {

int _radar_open_days(const QString& industry, const QString& ex_name) {
  if (country_of_exhibition(ex_name).isEmpty()) return _RADAR_LEAD_DAYS_DOMESTIC;
  // A show at home has already returned, so a heavy-goods industry lengthens the lead only abroad.
  for (const QString& w : _RADAR_HEAVY_INDUSTRY_KEYS())
    if (industry.contains(w)) return _RADAR_LEAD_DAYS_OVERSEAS_HEAVY;
  return _RADAR_LEAD_DAYS_LIGHT;
}

bool _radar_has_local_trace(const QString& text, const QString& country) {
  if (text.isEmpty()) return false;
  for (const auto& [name, aliases] : _RADAR_COUNTRY_ALIAS()) {
    if (name != country) continue;
    for (const QString& a : aliases)
      if (!a.isEmpty() && text.contains(a)) return true;
    // Without an alias hit, the country's own name and the general going-abroad words are still
    // tried below.
    break;
  }
  if (!country.isEmpty() && text.contains(country)) return true;
  for (const QString& w : _RADAR_OVERSEAS_HINTS())
    if (text.contains(w)) return true;
  return false;
}

}  // namespace vm
