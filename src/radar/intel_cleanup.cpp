/*
 * Deletes aged intel rows and customer links, and logs the figures of a radar run. The full
 * clean-up runs in one write transaction: rows of the target shows by lifetime, then pool rows,
 * then rows of shows outside the targets, and last the links whose row is gone, which must follow
 * the row deletes. The smaller clean-up takes its cutoffs from the lifetime of one show. Starred
 * intel rows survive every age limit here. The full clean-up passes errors on to its caller; the
 * smaller one and the statistics only log them.
 */
#include "radar/intel_cleanup.h"

#include <QMap>
#include <QStringList>

#include "core/clock.h"
#include "core/error_text.h"
#include "core/log.h"
#include "db/schema.h"
#include "db/write_transaction.h"
#include "exhibitions/ex_index.h"
#include "exhibitions/phases.h"
#include "intel/intel_kinds.h"
#include "intel/intel_tables.h"

namespace vm {
namespace {

constexpr qsizetype MAX_BOUND_NAMES = 900;
constexpr int FALLBACK_DAYS = 7;

// The show lookups of the phase rules, read on the caller's connection.
class ConnReader : public ExhDbReader {
 public:
  explicit ConnReader(DbConnection& c) : c_(c) {}
  std::vector<Row> query(const QString& sql, const QVariantList& params) override {
    std::vector<Row> rows;
    for (const DbRow& r : c_.execute(sql, params).fetchall()) {
      Row row;
      // Null stays apart from empty text for the phase rules.
      for (const QVariant& v : r.values()) row.push_back(v.isNull() ? std::nullopt : std::optional<QString>(v.toString()));
      rows.push_back(std::move(row));
    }
    return rows;
  }

 private:
  DbConnection& c_;
};

QDateTime reference(const std::optional<QDateTime>& now) { return now ? *now : get_beijing_time(); }

int show_lifetime(DbConnection& conn, const QString& ex_name, const QDate& day) {
  ConnReader reader(conn);
  // The floor of one day protects the current day: a lifetime of 0 would put the cutoff at today,
  // and an inclusive delete would take today's links.
  return std::max(1, exhibition_ttl_days(&reader, ex_name, day));
}

// ISO dates compare as text in calendar order, so the cutoff can be bound directly: 2024-03-10
// less 7 days gives "2024-03-03".
QString cutoff(const QDateTime& ref, int days) { return ref.date().addDays(-days).toString(QStringLiteral("yyyy-MM-dd")); }

int removed(DbConnection& conn, const QString& sql, const DbParams& params) {
  DbCursor c = conn.execute(sql, params);
  // A row count of zero or below adds nothing, so it cannot lower the totals.
  return c.rowcount() > 0 ? static_cast<int>(c.rowcount()) : 0;
}

// The kind condition (a null kind is the empty kind), written so that the index on
// (intel_kind, intel_date) serves it; a named kind takes one bound value.
QString kind_is(const QString& kind) {
  // The empty kind has no placeholder, so a caller must bind the kind only when it is not empty,
  // or the values shift.
  return kind.isEmpty() ? QStringLiteral("(intel_kind = '' OR intel_kind IS NULL)") : QStringLiteral("intel_kind = ?");
}

// The outer parentheses let a NOT in front apply to the whole condition.
QString pool_row_sql() { return QStringLiteral("(") + QString::fromLatin1(_INTEL_POOL_ROW_SQL) + QStringLiteral(")"); }

// The set of target names for "target_exhibition [NOT] IN …": one bound value each, or
// past MAX_BOUND_NAMES a temporary table of the connection, filled anew on every call.
QString name_set(DbConnection& conn, const QStringList& names, DbParams& params) {
  // SQLite limits the values one statement may bind. In the short form the names are appended to
  // `params`, so values whose placeholders stand before the set must already be there, and later
  // ones follow after this call.
  if (names.size() <= MAX_BOUND_NAMES) {
    QStringList marks;
    for (const QString& n : names) {
      marks << QStringLiteral("?");
      params << n;
    }
    return QStringLiteral("(") + marks.join(QLatin1Char(',')) + QStringLiteral(")");
  }
  conn.execute(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS radar_clean_targets (name TEXT PRIMARY KEY)"));
  // All calls on a connection share this table. A returned set must therefore be used up before
  // the next call, which replaces the names it reads.
  conn.execute(QStringLiteral("DELETE FROM temp.radar_clean_targets"));
  std::vector<DbParams> rows;
  rows.reserve(names.size());
  for (const QString& n : names) rows.push_back({n});
  // A repeated name would break the primary key; OR IGNORE drops it.
  conn.executemany(QStringLiteral("INSERT OR IGNORE INTO temp.radar_clean_targets (name) VALUES (?)"), rows);
  return QStringLiteral("(SELECT name FROM temp.radar_clean_targets)");
}

// The expired, unstarred rows of the shows in `in` (bound by `names`) that share the
// lifetime `e`, class by class. Returns the rows removed.
int clean_rows_of_shows(DbConnection& conn, const QString& in, const DbParams& names, int e, const QDateTime& ref,
                        bool inclusive) {
  // With a cutoff of 2024-03-03, the inclusive form removes the rows of that day and the other
  // keeps them.
  const QString op = inclusive ? QStringLiteral("<=") : QStringLiteral("<");
  const QString head = QStringLiteral("DELETE FROM daily_intel WHERE intel_date ") + op +
                       QStringLiteral(" ? AND COALESCE(is_starred,0) = 0 AND target_exhibition IN ") + in +
                       QStringLiteral(" AND ");
  // Date, names, kind: the order in which their placeholders stand in the statement.
  const auto params = [&](int days, const QString& kind) {
    DbParams p = {cutoff(ref, days)};
    p << names;
    if (!kind.isEmpty()) p << kind;
    return p;
  };
  int total = 0;
  total += removed(conn, head + kind_is(QString()), params(_intel_retention_days(e, QString()), QString()));
  // Each kind has its own retention derived from the shared lifetime. Rows of a kind other than
  // these, market and the empty one are not touched here.
  for (const QString& kind : {QStringLiteral("customer_news"), QStringLiteral("peer_layout"), QStringLiteral("tender"),
                              QStringLiteral("compliance")}) {
    total += removed(conn, head + kind_is(kind), params(_intel_retention_days(e, kind), kind));
  }
  const QString market = head + kind_is(QStringLiteral("market"));
  // Market rows are split by signal: buyer and onsite go by the effective lifetime, the others by
  // the retention of a competitor signal.
  total += removed(conn, market + QStringLiteral(" AND COALESCE(signal_type,'') IN ('buyer','onsite')"),
                   params(_intel_effective_ttl_days(e, QStringLiteral("market")), QStringLiteral("market")));
  // COALESCE is needed here: NULL NOT IN (...) is not true in SQL, and rows without a signal would
  // never be removed.
  total += removed(conn, market + QStringLiteral(" AND COALESCE(signal_type,'') NOT IN ('buyer','onsite')"),
                   params(_intel_retention_days(e, QStringLiteral("market"), QStringLiteral("competitor")),
                          QStringLiteral("market")));
  return total;
}

// Links whose row is gone. The distinct ids come from the link index, not the table, and
// each is looked up once in a list of the row ids built in memory ("+id" keeps it from
// seeking the encrypted table once per id).
void delete_orphan_links(DbConnection& conn) {
  conn.execute(QStringLiteral("DELETE FROM customer_intel WHERE intel_id IN (SELECT i FROM (SELECT DISTINCT intel_id "
                              "AS i FROM customer_intel) WHERE i NOT IN (SELECT +id FROM daily_intel))"));
}

}  // namespace

// Opens no transaction itself; `_clean_old_intel` calls it inside its own. Links of the removed
// rows are left for the caller to delete.
int _clean_intel_rows_for_exhibition(DbConnection& conn, const QString& ex_name, const std::optional<QDateTime>& now,
                                     bool inclusive) {
  const QDateTime ref = reference(now);
  DbParams names;
  const QString in = name_set(conn, {ex_name}, names);
  return clean_rows_of_shows(conn, in, names, show_lifetime(conn, ex_name, ref.date()), ref, inclusive);
}

int _clean_pool_intel(DbConnection& conn, const std::optional<QDateTime>& now) {
  const QDateTime ref = reference(now);
  // There is no condition on the show, so these limits also reach rows of shows that are not among
  // the targets.
  const QString base =
      QStringLiteral("DELETE FROM daily_intel WHERE intel_date <= ? AND COALESCE(is_starred,0) = 0 AND intel_kind = ?");
  int total = 0;
  for (const auto& [kind, days] : {std::pair{QStringLiteral("tender"), 90},
                                   std::pair{QStringLiteral("peer_layout"), _INTEL_POOL_TTL_CAP_DAYS},
                                   std::pair{QStringLiteral("compliance"), _INTEL_POOL_TTL_CAP_DAYS}}) {
    total += removed(conn, base, {cutoff(ref, days), kind});
  }
  // Market rows with a buyer or onsite signal are exempt from the pool limit; the deletes by show
  // deal with them.
  total += removed(conn, base + QStringLiteral(" AND COALESCE(signal_type,'') NOT IN ('buyer','onsite')"),
                   {cutoff(ref, _INTEL_POOL_TTL_CAP_DAYS), QStringLiteral("market")});
  // Comes after the deletes because it looks for ids that are gone. A failure is caught here so
  // that it does not reach the caller and undo the row deletes.
  try {
    conn.execute(QStringLiteral("DELETE FROM intel_pool WHERE intel_id NOT IN (SELECT id FROM daily_intel)"));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[雷达池] 清理同步失败（不影响分发）：") + error_text(e));
  }
  return total;
}

bool _clean_old_data(DbConnection& conn, const RadarTargets& targets, const std::optional<QDateTime>& now) {
  // Stands outside the try block, so a failure to open the transaction reaches the caller without
  // the log line below.
  WriteTransaction tx(held_connection(conn));
  try {
    // Read once and handed on, so a clean-up that runs past midnight keeps one day for all its
    // cutoffs.
    const QDateTime ref = reference(now);
    QStringList names;
    // Targets that share a lifetime are cleaned together, so that each expired row and
    // link is walked once rather than once a target.
    QMap<int, QStringList> by_lifetime;
    for (const auto& [name, industry] : targets) {
      // A show named twice, perhaps under two industries, is cleaned once; an empty name is no
      // target.
      if (name.isEmpty() || names.contains(name)) continue;
      names << name;
      by_lifetime[show_lifetime(conn, name, ref.date())] << name;
    }
    for (auto it = by_lifetime.cbegin(); it != by_lifetime.cend(); ++it) {
      DbParams shows;
      const QString in = name_set(conn, it.value(), shows);
      clean_rows_of_shows(conn, in, shows, it.key(), ref, true);
      // Links go by the plain show lifetime, whatever the kind or star of their row, so a link can
      // disappear while its row stays.
      DbParams params = {cutoff(ref, it.key())};
      params << shows;
      conn.execute(QStringLiteral("DELETE FROM customer_intel WHERE intel_date <= ? AND target_exhibition IN ") + in,
                   params);
    }
    // Placed after the deletes by show, so that its pool sync also covers the rows they removed.
    _clean_pool_intel(conn, ref);
    // Without targets, NOT IN an empty set would hold for every show and clear them all at the
    // fallback age, so this step is skipped.
    if (!names.isEmpty()) {
      DbParams params = {cutoff(ref, FALLBACK_DAYS)};
      const QString outside = QStringLiteral("target_exhibition NOT IN ") + name_set(conn, names, params);
      // Pool rows are left out because the pool clean-up has just applied its own, separate limits
      // to them.
      conn.execute(QStringLiteral("DELETE FROM daily_intel WHERE intel_date <= ? AND COALESCE(is_starred,0) = 0 AND ") +
                       outside + QStringLiteral(" AND NOT ") + pool_row_sql(),
                   params);
      conn.execute(QStringLiteral("DELETE FROM customer_intel WHERE intel_date <= ? AND ") + outside, params);
    }
    delete_orphan_links(conn);
    tx.commit();
    return true;
  } catch (const std::exception& e) {
    // Ended without a commit before the error is logged and passed on.
    tx.end();
    log_line(QStringLiteral("[雷达清理旧数据失败] ") + error_text(e));
    throw;
  }
}

void _clean_old_intel(DbConnection& conn, const QString& current_ex, const std::optional<QDateTime>& now) {
  try {
    // Opened inside the try block, so a failure to get the transaction is only logged too. On an
    // error the object is destroyed uncommitted before the handler runs.
    WriteTransaction tx(held_connection(conn));
    const QDateTime ref = reference(now);
    const int e = show_lifetime(conn, current_ex, ref.date());
    _clean_intel_rows_for_exhibition(conn, current_ex, ref, false);
    conn.execute(QStringLiteral("DELETE FROM customer_intel WHERE intel_date < ?"), {cutoff(ref, e)});
    delete_orphan_links(conn);
    tx.commit();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[清理僵尸旧闻失败] ") + error_text(e));
  }
}

void _print_radar_stats(DbConnection& conn, const QString& current_ex, const QString& current_industry,
                        const QString& today, const RadarStats& s, int gate_dropped) {
  try {
    QStringList kinds;
    // The day's rows of the industry by every name they are filed under.
    DbParams params{today, current_ex};
    const QString by_industry = IntelIndustryNames().sql_in(QStringLiteral("industry"), current_industry, params);
    // Null and empty kinds fall into one group, shown as 未分类. The distribution covers all of the
    // day's rows for this show and industry, while the other figures in the line come from the
    // caller and belong to this run.
    conn.cursor().execute_each(
        QStringLiteral("SELECT COALESCE(intel_kind,''), COUNT(*) FROM daily_intel WHERE intel_date = ? AND "
                       "target_exhibition = ? AND ") +
            by_industry + QStringLiteral(" GROUP BY COALESCE(intel_kind,'')"),
        params, [&](const DbRowView& r) {
          const QString kind = r.text(0);
          kinds << (kind.isEmpty() ? QStringLiteral("未分类") : kind) + QStringLiteral("=") +
                       QString::number(r.integer(1).value_or(0));
        });
    const QString dist = kinds.isEmpty() ? QStringLiteral("无") : kinds.join(QStringLiteral("、"));
    const auto n = [](int v) { return QString::number(v); };
    log_line(QStringLiteral("[雷达统计] 本轮入库 ") + n(s.inserted) + QStringLiteral(" 条｜客户级 ") + n(s.customer) +
             QStringLiteral(" / 行业池 ") + n(s.industry) + QStringLiteral(" / 国家池 ") + n(s.country) +
             QStringLiteral(" / 无日期公海 ") + n(s.unknown) + QStringLiteral(" / 客户级公海 ") + n(s.overflow) +
             QStringLiteral("｜推送 ") + n(s.pushed) + QStringLiteral(" 条｜类别分布 ") + dist +
             QStringLiteral("｜时间窗丢弃 ") + n(s.time_dropped) + QStringLiteral("｜入库硬闸丢弃 ") + n(gate_dropped) +
             QStringLiteral(" 条"));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[雷达统计] 统计失败：") + error_text(e));
  }
}

}  // namespace vm
