#pragma once
// The radar's three search lanes with their windows and month hints, and the search
// language and news sites of a target country. Pure; every call returns new values.
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

#include "intel/intel_tables.h"

namespace vm {

struct SearchLane {
  QString lane;  // "A", "B", "C"
  QString name;
  int days = 0;
  QString time_hint;
  QStringList kinds;
  QString goal;
  QString only;
  bool operator==(const SearchLane&) const = default;
};

// Lanes A, B and C; only the month hints depend on the date (none: Beijing's today).
QList<SearchLane> _build_radar_search_plan(const QString& current_ex, const QString& current_industry = QString(),
                                           const QString& sub_query_str = QString(),
                                           const QString& region_str = QString(),
                                           const std::optional<QDate>& today = std::nullopt);
// "2026年4月-5月" for a window of `days` ending on `today`; unreadable days count as 30.
QString _month_span_hint(const QVariant& days, const std::optional<QDate>& today = std::nullopt);
// The search-language hint and news sites of a country, city or region text.
LangProfile _intel_lang_profile(const QString& country);

}  // namespace vm
