/*
 * Builds the search plan of the radar and picks language settings for a place name. The plan's
 * lanes are fixed apart from their month hints, which are worked out from one shared date. The
 * language lookup goes through the country aliases and then the language table, and falls back to
 * Chinese without sites.
 */
#include "intel/radar_plan.h"

#include <algorithm>

#include "core/text.h"
#include "exhibitions/exh_clock.h"
#include "intel/intel_values.h"

namespace vm {
namespace {

QString ym(const QDate& d) { return QStringLiteral("%1年%2月").arg(d.year()).arg(d.month()); }

}  // namespace

QString _month_span_hint(const QVariant& days, const std::optional<QDate>& today) {
  const QDate t = today ? *today : exh_beijing_today();
  // The clamp keeps the number within what the date arithmetic below can take; it does not change
  // which branch is chosen.
  const qint64 n = std::clamp<qint64>(intel_int(days).value_or(30), -100000, 100000);
  if (n >= 365) {
    const QDate s = t.addDays(-365);
    return ym(s) + QStringLiteral("-") + ym(t) + QStringLiteral(" / 近一年");
  }
  // At least one day is taken back, so 0 or a negative number means yesterday: on 2026-05-01 that
  // gives "2026年4月-5月".
  const QDate s = t.addDays(-std::max<qint64>(1, n));
  if (s.year() == t.year() && s.month() == t.month()) return ym(t);
  if (s.year() == t.year()) return ym(s) + QStringLiteral("-%1月").arg(t.month());
  // Both years are written when they differ: 30 days before 2026-01-10 is 2025-12-11, giving
  // "2025年12月-2026年1月".
  return ym(s) + QStringLiteral("-") + ym(t);
}

QList<SearchLane> _build_radar_search_plan(const QString& /*current_ex*/, const QString& /*current_industry*/,
                                           const QString& /*sub_query_str*/, const QString& /*region_str*/,
                                           const std::optional<QDate>& today) {
  // The date is read once, so the three hints agree even when midnight passes during the call.
  const QDate t = today ? *today : exh_beijing_today();
  auto lane = [&t](const char* letter, const QString& name, int days, QStringList kinds, const QString& goal,
                   const QString& only) {
    return SearchLane{QString::fromLatin1(letter), name, days, _month_span_hint(days, t), std::move(kinds), goal, only};
  };
  return {
      lane("A", QStringLiteral("客户/近期动态"), 30, {QStringLiteral("customer_news"), QStringLiteral("buyer")},
           QStringLiteral("客户自己公司的扩产/融资/上市/招人/出海动作，以及买家采购动作"), QStringLiteral("只收 30 天内")),
      lane("B", QStringLiteral("招标/采购"), 90, {QStringLiteral("tender")},
           QStringLiteral("目标国招标/采购公告/截标/询价"), QStringLiteral("只收 90 天内")),
      lane("C", QStringLiteral("行业/合规/同行"), _INTEL_POOL_TTL_CAP_DAYS,
           {QStringLiteral("peer_layout"), QStringLiteral("compliance"), QStringLiteral("market")},
           QStringLiteral("同行建厂/设点/投产，认证/关税/反倾销，行业市场变化"), QStringLiteral("只收一年内")),
  };
}

LangProfile _intel_lang_profile(const QString& country) {
  const LangProfile fallback{QStringLiteral("中文"), {}};
  const QString raw = py_strip(country);
  if (raw.isEmpty()) return fallback;
  const QString* alias = table_value(_P1_COUNTRY_ALIASES(), raw);
  const QString canon = alias ? *alias : raw;
  for (const auto& row : _INTEL_LANG_BY_COUNTRY()) {
    if (row.country == canon) return row.profile;
  }
  // The second pass looks for a listed country inside the text as typed, such as a country
  // followed by a city. The first match in table order wins, so the order of the rows matters
  // here.
  for (const auto& row : _INTEL_LANG_BY_COUNTRY()) {
    if (raw.contains(row.country)) return row.profile;
  }
  return fallback;
}

}  // namespace vm
