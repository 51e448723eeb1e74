/*
 * Derives an item's stored kind, distribution route, intake window and lifetime from its kind text
 * and signal type. The route is the pivot: it separates pool rows from campaign rows, and that in
 * turn selects which lifetime rule applies. Apart from the constant tables and patterns there is
 * no shared state, so the functions can be called in any order.
 */
#include "intel/intel_kinds.h"

#include <algorithm>

#include "core/text.h"
#include "intel/intel_tables.h"
#include "intel/intel_values.h"

namespace vm {
namespace {

QString key_text(const QString& s) { return py_strip(s).toLower(); }

const QString* route_of(const QString& key) { return table_value(_INTEL_ROUTE_MAP(), key); }

// Clamps before narrowing to int, so a huge value cannot wrap. Zero and negative values pass
// through, and the callers raise them to at least 1.
int ex_days(const QVariant& ex_ttl) {
  const auto n = intel_int(ex_ttl);
  return static_cast<int>(std::clamp<qint64>(n.value_or(1), -1000000, 1000000));
}

}  // namespace

// Looks up just the part before the first separator, so "Tender/policy" is searched as "tender". A
// text that starts with a separator has an empty first part and becomes market.
QString _normalize_intel_kind(const QString& kind) {
  static const QRegularExpression sep = uregex(QStringLiteral("[/｜|、，,\\s（(]+"));
  const QString raw = key_text(kind);
  const QString market = QStringLiteral("market");
  if (raw.isEmpty()) return market;
  const QString piece = py_strip(raw.section(sep, 0, 0));
  if (piece.isEmpty()) return market;
  const QString* k = table_value(_INTEL_KIND_ALIASES(), piece);
  return k ? *k : market;
}

QString _intel_kind_guard(const QString& kind, const QString& content, const QString& detail,
                          const std::optional<QStringList>& customer_names) {
  static const QRegularExpression tender_re = uregex(QStringLiteral("(招标|投标|采购公告|询价|截标|中标|采购项目|招采)"));
  static const QRegularExpression compliance_re =
      uregex(QStringLiteral("(认证|关税|反倾销|反补贴|标准|法规|准入|清关|检验|检疫|合规|壁垒)"));
  static const QRegularExpression peer_re = uregex(QStringLiteral("(建厂|设厂|投产|扩产|设点|新厂|工厂|生产线|产能)"));
  const QString k = _normalize_intel_kind(kind);
  const QString text = content + QLatin1Char(' ') + detail;
  const QString market = QStringLiteral("market");
  if (k == QLatin1String("customer_news")) {
    // Without a list of names the claim cannot be checked, so the kind falls back to market, just
    // as when no name occurs in the text.
    if (customer_names) {
      for (const auto& n : *customer_names) {
        const QString name = py_strip(n);
        if (cp_len(name) > 3 && text.contains(name)) return k;
      }
    }
    return market;
  }
  const QRegularExpression* guard = k == QLatin1String("tender")        ? &tender_re
                                    : k == QLatin1String("compliance")  ? &compliance_re
                                    : k == QLatin1String("peer_layout") ? &peer_re
                                                                        : nullptr;
  if (guard) return guard->match(text).hasMatch() ? k : market;
  return market;
}

// Precedence runs from the four named kinds through the signal type to the kind read as a signal
// word, then the route table, then "industry". A "tender" with signal "buyer" therefore keeps the
// tender route. The kind is not normalised here, so aliases count only if the route table lists
// them.
QString _intel_route(const QString& kind, const QString& signal_type) {
  const QString raw = key_text(kind);
  const QString sig = key_text(signal_type);
  if (raw == QLatin1String("customer_news") || raw == QLatin1String("tender") || raw == QLatin1String("peer_layout") ||
      raw == QLatin1String("compliance")) {
    // Dereferenced without a check, so the route table must keep rows for these four kinds.
    return *route_of(raw);
  }
  if (sig == QLatin1String("buyer") || sig == QLatin1String("onsite")) return QStringLiteral("customer");
  if (sig == QLatin1String("policy")) return QStringLiteral("country");
  if (sig == QLatin1String("competitor")) return QStringLiteral("industry");
  if (raw == QLatin1String("policy")) return QStringLiteral("country");
  if (raw == QLatin1String("buyer") || raw == QLatin1String("onsite")) return QStringLiteral("customer");
  if (raw == QLatin1String("competitor")) return QStringLiteral("industry");
  const QString* r = route_of(raw);
  return r ? *r : QStringLiteral("industry");
}

int _intel_kind_ttl_days(const QString& kind) {
  const QString k = _normalize_intel_kind(kind);
  for (const auto& [name, days] : _INTEL_KIND_TTL_DAYS()) {
    if (name == k) return days;
  }
  return _INTEL_KIND_TTL_DEFAULT;
}

// Takes the shorter of the two lifetimes, never less than a day: an ex_ttl of 0 is raised to 1 and
// gives 1 for any kind.
int _intel_effective_ttl_days(const QVariant& ex_ttl, const QString& kind) {
  return std::max(1, std::min(std::max(1, ex_days(ex_ttl)), _intel_kind_ttl_days(kind)));
}

// A blank kind is tested first, because _intel_route would send it somewhere by signal or default
// and could make it a pool row.
bool _intel_is_pool_row(const QString& kind, const QString& signal_type) {
  const QString k = key_text(kind);
  if (k.isEmpty() || k == QLatin1String("customer_news")) return false;
  return _intel_route(k, signal_type) != QLatin1String("customer");
}

// A blank kind lives by ex_ttl alone, without a kind limit. Pool rows ignore ex_ttl and use the
// kind's days, or 90 for a tender, under the pool cap; the remaining rows take the campaign rule.
int _intel_retention_days(const QVariant& ex_ttl, const QString& kind, const QString& signal_type) {
  const QString k = key_text(kind);
  if (k.isEmpty()) {
    const int d = ex_days(ex_ttl);
    return std::max(1, d == 0 ? 1 : d);
  }
  if (_intel_is_pool_row(k, signal_type)) {
    if (k == QLatin1String("tender")) return std::min(90, _INTEL_POOL_TTL_CAP_DAYS);
    return std::min(_intel_kind_ttl_days(k), _INTEL_POOL_TTL_CAP_DAYS);
  }
  return _intel_effective_ttl_days(ex_ttl, k);
}

int _intel_time_window_days(const QString& kind, const QString& signal_type) {
  const QString k = key_text(kind);
  if (k.isEmpty()) return 30;
  // Tested before the tender case, so the customer route gives 30 days whatever the kind.
  if (_intel_route(k, signal_type) == QLatin1String("customer")) return 30;
  if (k == QLatin1String("tender")) return 90;
  return _INTEL_POOL_TTL_CAP_DAYS;
}

}  // namespace vm
