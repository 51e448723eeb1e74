/*
 * Stores intel items in the intel_pool table and builds the industry and country lists from it.
 * Items enter through _pool_upsert_intel in the caller's transaction. For reading,
 * _pool_rows_from_intel_pool narrows the table in SQL by last sighting, tenant, route and
 * campaign, then hands the candidates to _split_pool_quota, which applies display route, scope,
 * age, repeats and quota. The split fills its lists first come, first served, so the query's order
 * decides which items win a place.
 */
#include "intel/intel_pool.h"

#include <algorithm>

#include "core/edition.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "exhibitions/ex_index.h"
#include "intel/intel_kinds.h"
#include "intel/intel_tables.h"
#include "intel/intel_values.h"

namespace vm {

void _pool_upsert_intel(DbCursor& cursor, const QVariant& intel_id, const QString& route, const QString& industry,
                        const QString& country, const QString& kind, const QString& today_str,
                        const QString& ex_name, const std::optional<QString>& tenant) {
  try {
    // An id that can't be read as an integer, or is 0, ends the call with nothing written and
    // nothing logged.
    const auto id = intel_int(intel_id);
    if (!id || *id == 0) return;
    const QString tenant_code = tenant && !tenant->isEmpty() ? *tenant : current_tenant_id();
    auto text = [](const QString& s) { return s.isNull() ? QString(QLatin1String("")) : s; };
    // SQLite 3.15 has no upsert: move an existing entry, else insert a new one.
    cursor.execute(QStringLiteral("UPDATE intel_pool SET last_seen = ?, last_exhibition = ? WHERE intel_id = ?"),
                   {text(today_str), text(ex_name), *id});
    // An entry already there keeps its first_seen, route, industry, country, kind and tenant, even
    // when this call brings other values.
    if (cursor.rowcount() > 0) return;
    cursor.execute(QStringLiteral("INSERT INTO intel_pool (intel_id, route, industry, country, intel_kind, "
                                  "first_seen, last_seen, last_exhibition, tenant_id) VALUES (?,?,?,?,?,?,?,?,?)"),
                   {*id, text(route), text(industry), text(country), text(kind), text(today_str), text(today_str),
                    text(ex_name), tenant_code});
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[雷达池] 写入失败（不影响分发）：") + error_text(e));
  }
}

QList<PoolRow> _pool_rows_from_intel_pool(DbConnection& conn, const QString& current_ex,
                                          const QString& current_industry, const QVariant& limit, const QDate& today,
                                          const QSet<QString>& countries) {
  const QString since = today.addDays(-_INTEL_POOL_TTL_CAP_DAYS).toString(QStringLiteral("yyyy-MM-dd"));
  // The entry's intel_id is the row's id: ordered by it, the index on (last_seen,
  // intel_id) gives the order and the read stops at its limit. The campaign's own items
  // are those of its industry by every name they are filed under.
  DbParams params{since, current_tenant_id(), current_ex};
  // sql_in is handed params after the three values above, so its condition has to stay behind
  // theirs in the SQL text: the placeholders are filled by position.
  const QString own_industry =
      IntelIndustryNames().sql_in(QStringLiteral("COALESCE(d.industry,'')"), current_industry, params);
  // COALESCE inside the NOT matters: with a NULL exhibition the comparison would be NULL, and the
  // row would drop out instead of staying. The 200 rows are taken before the split, so its filters
  // can leave fewer than the limit although older matches exist.
  DbCursor c = conn.execute(
      QStringLiteral("SELECT d.intel_date, d.content, COALESCE(d.source_url,''), COALESCE(d.tags,''), "
                     "COALESCE(d.intel_kind,''), COALESCE(p.route,''), COALESCE(p.industry,''), "
                     "COALESCE(p.country,'') FROM intel_pool p JOIN daily_intel d ON d.id = p.intel_id "
                     "WHERE p.last_seen >= ? AND (COALESCE(p.tenant_id,'') = ? OR COALESCE(p.tenant_id,'') = '') "
                     "AND COALESCE(p.route,'') <> 'customer' AND NOT (COALESCE(d.target_exhibition,'') = ? AND ") +
          own_industry + QStringLiteral(") ORDER BY p.last_seen DESC, p.intel_id DESC LIMIT 200"),
      params);
  QList<PoolCandidate> rows;
  for (const auto& r : c.fetchall()) {
    rows.append({r[0].toString(), r[1].toString(), r[2].toString(), r[3].toString(), r[4].toString(),
                 r[5].toString(), r[6].toString(), r[7].toString()});
  }
  return _split_pool_quota(rows, current_industry, countries, limit, today);
}

QString _pool_display_route(const QString& kind) {
  const QString k = py_strip(kind).toLower();
  if (k == QLatin1String("tender") || k == QLatin1String("compliance")) return QStringLiteral("country");
  if (k == QLatin1String("peer_layout") || k == QLatin1String("market")) return QStringLiteral("industry");
  return QString();
}

QList<PoolRow> _split_pool_quota(const QList<PoolCandidate>& rows, const QString& current_industry,
                                 const QSet<QString>& countries, const QVariant& limit, const QDate& today) {
  // An unreadable or negative limit counts as 0. With an industry quota of 3, a limit of 10 gives
  // 3 industry and 7 country places, and a limit of 2 gives 2 and 0.
  const qint64 lim = std::max<qint64>(0, intel_int(limit).value_or(0));
  const qint64 industry_cap = std::min<qint64>(_INTEL_POOL_INDUSTRY_QUOTA, lim);
  const qint64 country_cap = std::max<qint64>(0, lim - industry_cap);
  QList<PoolRow> industry, country;
  QSet<QString> seen;
  // An industry row of the current industry by any name it is filed under.
  const IntelIndustryNames names;
  for (const auto& r : rows) {
    if (r.content.isEmpty()) continue;
    const QString d = _pool_display_route(r.intel_kind);
    if (d == QLatin1String("industry")) {
      // Unfilled industry places are not passed on: with a limit of 10 and one industry row, at
      // most 7 country rows follow.
      if (current_industry.isEmpty() || !names.same(r.industry, current_industry) || industry.size() >= industry_cap)
        continue;
    } else if (d == QLatin1String("country")) {
      if (!countries.contains(r.country) || country.size() >= country_cap) continue;
    } else {
      continue;
    }
    const auto day = intel_ymd(r.intel_date);
    if (!day) continue;
    // An item whose age equals its retention is already out. An undated one was dropped just
    // above.
    if (day->daysTo(today) >= _intel_retention_days(_INTEL_POOL_TTL_CAP_DAYS, r.intel_kind)) continue;
    // Same opening 24 characters and same URL make a repeat, across both lists. Only accepted rows
    // are remembered, so an expired copy doesn't block a live one.
    const QString key = cp_left(r.content, 24) + QChar(0) + r.source_url;
    if (seen.contains(key)) continue;
    seen.insert(key);
    (d == QLatin1String("industry") ? industry : country)
        .append({r.intel_date, r.content, r.source_url, r.tags, r.intel_kind, d});
  }
  QList<PoolRow> out = industry + country;
  if (out.size() > lim) out.resize(lim);
  return out;
}

}  // namespace vm
