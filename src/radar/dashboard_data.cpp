/*
 * Gathers one morning report on a single leased connection, in an order where later steps look at
 * what earlier ones found. To-do customers come first, and the silent-customer query runs only
 * when there are none. The window's intel is read next and topped up from the pool, then the
 * weekly figures are added. Placeholder leads come last, because they are built from the intel and
 * only when both customer lists are empty. Readers passed in by the caller replace the radar's
 * own.
 */
#include "radar/dashboard_data.h"

#include <QSet>
#include <exception>

#include "core/edition.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/working_context.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "db/sql_like.h"
#include "exhibitions/cluster_id.h"
#include "exhibitions/ex_index.h"
#include "intel/intel_fit.h"
#include "intel/intel_records.h"
#include "radar/intel_pool_view.h"
#include "radar/radar_todo.h"
#include "radar/radar_weights.h"

namespace vm {

namespace {

// A customer whose status is NULL is left out too, since NOT IN is then not true. A missing or
// other grade ranks after A and B.
const QString kSilentSql = QStringLiteral(
    "SELECT c.id, c.name, c.company, c.status, c.customer_grade, c.last_interaction, NULL as radar_content "
    "FROM customers c "
    "WHERE EXISTS (SELECT 1 FROM customer_exhibitions ce WHERE ce.customer_id = c.id "
    "AND (ce.exhibition_name = ? OR ce.exhibition_name LIKE ? ESCAPE '\\')) "
    "AND c.status NOT IN ('休眠', '已关闭', '合作客户') "
    "ORDER BY "
    "CASE WHEN c.customer_grade = 'A' THEN 1 WHEN c.customer_grade = 'B' THEN 2 ELSE 3 END ASC, "
    "c.last_interaction ASC "
    "LIMIT 3");

// %1: the industry condition.
const QString kIntelSql = QStringLiteral(
    "SELECT intel_date, content, source_url, tags FROM daily_intel "
    "WHERE intel_date >= ? AND (COALESCE(cluster_id,'') = ? OR target_exhibition = ?) "
    "AND %1 "
    "AND (COALESCE(tenant_id,'') = ? OR COALESCE(tenant_id,'') = '') "
    "ORDER BY intel_date DESC, "
    "CASE "
    "WHEN tags LIKE '%买家%' THEN 1 "
    "WHEN tags LIKE '%政策%' THEN 2 "
    "WHEN tags LIKE '%同行%' THEN 3 "
    "WHEN tags LIKE '%市场%' THEN 4 "
    "ELSE 5 "
    "END ASC, id DESC");

QString text_of(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

}  // namespace

QList<DashboardRow> radar_todo_rows(DbConnection& conn, const QString& current_ex, const QString& industry, int limit) {
  QList<DashboardRow> out;
  // The braces fill the row by position and several neighbouring fields are strings, so a changed
  // field order would still compile and put texts in the wrong place.
  for (const RadarTodo& t : build_radar_todo_top50(conn, current_ex, industry, limit))
    out << DashboardRow{t.customer_id, t.name, t.company, t.status, t.grade, t.last_interaction, t.content};
  return out;
}

QList<DashboardIntel> pool_items(DbConnection& conn, const QString& current_ex, const QString& industry, int limit) {
  QList<DashboardIntel> out;
  for (const PoolRow& p : build_intel_pool(conn, current_ex, industry, limit))
    out << DashboardIntel{p.intel_date, p.content, p.source_url, p.tags};
  return out;
}

QString _dashboard_fingerprint(const QString& content) { return cp_left(content, 24); }

DashboardData _fetch_data(const DashboardSources& sources) {
  DashboardData out;
  ReadLease lease;
  const PooledConnectionPtr& conn = lease.connection();
  const QString current_ex = current_show();
  const QString industry = intel_industry_key(current_ex, current_industry());
  const QString window_start = radar_window_start();

  const QList<DashboardRow> todo =
      sources.todo ? sources.todo(conn->raw(), current_ex, industry, 3) : radar_todo_rows(conn->raw(), current_ex, industry, 3);
  for (const DashboardRow& r : todo) {
    // Keeps the cap of 3 even when a reader passed in ignores its limit.
    if (out.radar_rows.size() >= 3) break;
    out.radar_rows << r;
  }

  if (out.radar_rows.isEmpty()) {
    DbCursor cur = conn->execute(kSilentSql, {current_ex, like_contains(current_ex)});
    for (const DbRow& row : cur.fetchall()) {
      out.silent_rows << DashboardRow{row[0].toLongLong(), text_of(row[1]), text_of(row[2]), text_of(row[3]),
                                      text_of(row[4]), text_of(row[5]), std::nullopt};
    }
  }

  {
    // Values are bound by position: window start, the two show values, those of the industry
    // condition put in for %1, then the tenant. The tenant must therefore be appended after
    // `sql_in` has run.
    DbParams params{window_start, radar_cluster_id(current_ex), current_ex};
    const QString by_industry = IntelIndustryNames().sql_in(QStringLiteral("industry"), industry, params);
    params << current_tenant_id();
    DbCursor cur = conn->execute(kIntelSql.arg(by_industry), params);
    for (const DbRow& row : cur.fetchall())
      out.all_intels << DashboardIntel{text_of(row[0]), text_of(row[1]), text_of(row[2]), text_of(row[3])};
  }

  // The pool is read in full before anything is appended, so a failed read leaves the window's
  // intel as it was.
  try {
    const QList<DashboardIntel> pool = sources.pool
                                           ? sources.pool(conn->raw(), current_ex, industry, RADAR_POOL_INTEL_PER_RUN)
                                           : pool_items(conn->raw(), current_ex, industry, RADAR_POOL_INTEL_PER_RUN);
    if (!pool.isEmpty()) {
      QSet<QString> seen;
      // Window items are entered first, so they win over pool items with the same start; they are
      // not compared with one another. With 10 window items and 5 pool items, 2 of them already
      // seen, the list ends at 13.
      for (const DashboardIntel& it : out.all_intels) seen.insert(_dashboard_fingerprint(it.content));
      for (const DashboardIntel& it : pool) {
        const QString fp = _dashboard_fingerprint(it.content);
        if (seen.contains(fp)) continue;
        seen.insert(fp);
        out.all_intels << it;
      }
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[雷达池] 读取失败（不影响大盘）：") + error_text(e));
  }

  try {
    out.radar_dashboard = sources.weekly ? sources.weekly(conn->raw()) : radar_feedback_dashboard(conn->raw());
    // Readers of the result can rely on an object: another JSON type becomes an empty one, just as
    // a failure does.
    if (!out.radar_dashboard.is_object()) out.radar_dashboard = ojson::object();
  } catch (const std::exception&) {
    out.radar_dashboard = ojson::object();
  }

  if (out.radar_rows.isEmpty() && out.silent_rows.isEmpty()) {
    // Up to three leads, in the order of the intel list; with no intel both customer lists stay
    // empty. They go into `silent_rows`, where the placeholder id and a set `content` tell them
    // from real silent customers.
    for (qsizetype i = 0; i < out.all_intels.size() && i < 3; ++i) {
      out.silent_rows << DashboardRow{PLACEHOLDER_LEAD_CID,
                                      QStringLiteral("雷达公海线索"),
                                      QStringLiteral("请点击左侧按钮建档认领"),
                                      QStringLiteral("新线索"),
                                      QStringLiteral("A"),
                                      QString(),
                                      out.all_intels[i].content};
    }
  }
  return out;
}

}  // namespace vm
