/*
 * Builds the short pool list from one of two sources. The country scope is resolved first because
 * both sources are filtered with it. The pool table is then asked, and if that read throws or
 * yields no row, recent daily_intel rows are selected, routed in memory and handed to the quota
 * split, which picks the final rows. A failure of either read is logged and not passed on.
 */
#include "radar/intel_pool_view.h"

#include "core/config_store.h"
#include "core/edition.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/working_context.h"
#include "exhibitions/ex_index.h"
#include "exhibitions/exh_clock.h"
#include "exhibitions/market_names.h"
#include "exhibitions/markets.h"
#include "exhibitions/org_schedules.h"
#include "exhibitions/show_entry.h"
#include "intel/intel_kinds.h"
#include "intel/intel_tables.h"

namespace vm {
namespace {

QString err_text(const std::exception& e) { return error_text(e); }

// An unknown country must stay out of the set: an empty string in it would make build_intel_pool's
// scope.isEmpty() test false.
void add_country(QSet<QString>& scope, const QString& country) {
  if (!country.isEmpty()) scope.insert(country);
}

}  // namespace

QSet<QString> _intel_pool_countries(const QString& current_ex) {
  QSet<QString> scope;
  // Added ahead of the try block, so a failed schedule or market lookup still leaves the show's
  // own country in the result, with those gathered before the error.
  if (!current_ex.isEmpty()) add_country(scope, country_of_show(current_ex));
  try {
    if (view_mode_setting() == INDUSTRY_MODE) {
      // Every show of the organizer's whole schedule.
      const ScheduleMap nodes = _load_org_events(QStringLiteral("industry"));
      if (nodes && nodes->is_object()) {
        for (const auto& [industry, node] : nodes->items()) {
          if (!node.is_object() || !node.contains("events") || !node["events"].is_array()) continue;
          for (const auto& event : node["events"]) {
            if (event.is_object()) add_country(scope, country_of_exhibition(json_text(event, "name")));
          }
        }
      }
    } else {
      for (const QString& show : get_my_markets()) add_country(scope, country_of_show(show));
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[雷达池] 国家范围解析失败：") + err_text(e));
  }
  return scope;
}

QList<PoolRow> build_intel_pool(DbConnection& conn, const QString& current_ex, const QString& current_industry,
                                int limit, const std::optional<QDate>& today) {
  const QDate day = today ? *today : exh_beijing_today();
  const QSet<QString> scope = _intel_pool_countries(current_ex);
  if (current_industry.isEmpty() && scope.isEmpty()) return {};
  try {
    QList<PoolRow> rows = _pool_rows_from_intel_pool(conn, current_ex, current_industry, limit, day, scope);
    // An empty result falls through to the daily_intel read, just as an error does.
    if (!rows.isEmpty()) return rows;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[雷达池] pool 表读取失败，回退 daily_intel：") + err_text(e));
  }
  // Items that never reached the pool table, or a pool table that gave nothing usable.
  QList<PoolCandidate> candidates;
  try {
    const QString since = day.addDays(-_INTEL_POOL_TTL_CAP_DAYS).toString(QStringLiteral("yyyy-MM-dd"));
    // The campaign's own items: its industry's by every name they are filed under.
    DbParams params{since, current_tenant_id(), current_ex};
    // The values must follow the order of the "?" marks: date, tenant, show, then the industry
    // names, whose condition stands last in the statement.
    const QString own_industry =
        IntelIndustryNames().sql_in(QStringLiteral("COALESCE(industry,'')"), current_industry, params);
    // A row is left out as the campaign's own only if show and industry both match; the same
    // show's row under another industry stays. Rows without a tenant are read for every tenant.
    // The limit of 200 applies before the callback drops customer items, so fewer candidates may
    // remain.
    conn.cursor().execute_each(
        QStringLiteral("SELECT intel_date, content, COALESCE(source_url,''), COALESCE(tags,''), "
                       "COALESCE(intel_kind,''), COALESCE(signal_type,''), COALESCE(industry,''), "
                       "COALESCE(country,'') FROM daily_intel WHERE intel_date >= ? "
                       "AND (COALESCE(tenant_id,'') = ? OR COALESCE(tenant_id,'') = '') "
                       "AND COALESCE(intel_kind,'') <> '' "
                       "AND NOT (COALESCE(target_exhibition,'') = ? AND ") +
            own_industry + QStringLiteral(") ORDER BY intel_date DESC, id DESC LIMIT 200"),
        params, [&](const DbRowView& r) {
          const QString content = r.text(1);
          if (content.isEmpty()) return;
          const QString route = _intel_route(r.text(4), r.text(5));
          if (route == QLatin1String("customer")) return;
          candidates.append({r.text(0), content, r.text(2), r.text(3), r.text(4), route, r.text(6), r.text(7)});
        });
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[雷达池] 查询失败：") + err_text(e));
    return {};
  }
  return _split_pool_quota(candidates, current_industry, scope, limit, day);
}

}  // namespace vm
