/*
 * Turns stored radar feedback into ranking bonuses and computes the dashboard's figures. Both
 * start from the same inclusive day window, which begins on a Beijing date and has no upper bound
 * in the queries. The bonus path groups the feedback in SQL, folds the groups into tallies and
 * scores each tally; the dashboard runs a series of counts and derives its ratios from them. A
 * failed read gives no bonuses at all, while the dashboard keeps the figures it had already set.
 */
#include "radar/radar_weights.h"

#include <cmath>
#include <stdexcept>

#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "exhibitions/exh_clock.h"

namespace vm {
namespace {

// Today counts as one of the days: 7 on March 10 gives March 4. Zero or a negative number is
// treated as 1, which gives today.
QString window_start(int days) {
  return exh_beijing_today().addDays(-(std::max(1, days) - 1)).toString(QStringLiteral("yyyy-MM-dd"));
}

double rounded(double v, int places) {
  const double f = std::pow(10.0, places);
  return std::round(v * f) / f;
}

qint64 count(DbConnection& conn, const QString& sql, const DbParams& params) {
  auto row = conn.execute(sql, params).fetchone();
  return row ? (*row)[0].toLongLong() : 0;
}

}  // namespace

QHash<QPair<QString, QString>, int> radar_segment_weights(DbConnection& conn, int days,
                                                          const std::optional<QString>& sales_name) {
  struct Tally {
    int sent = 0, done = 0, ignored = 0;
  };
  // The SQL groups by the raw columns, so a NULL and an empty segment come as separate groups;
  // both read as '' here, and adding to the tally joins them.
  QHash<QPair<QString, QString>, Tally> tallies;
  QString sql = QStringLiteral(
      "SELECT COALESCE(segment_key,''), COALESCE(sales_name,''), action, COUNT(*) FROM radar_feedback "
      "WHERE created_at >= ?");
  DbParams params = {window_start(days)};
  if (sales_name) {
    sql += QStringLiteral(" AND sales_name = ?");
    // A null QString becomes an empty one, so the filter compares with '' and not with an SQL
    // NULL, which equals nothing.
    params << (sales_name->isNull() ? QString(QLatin1String("")) : *sales_name);
  }
  sql += QStringLiteral(" GROUP BY segment_key, sales_name, action");
  try {
    conn.cursor().execute_each(sql, params, [&](const DbRowView& r) {
      Tally& t = tallies[qMakePair(r.text(0), r.text(1))];
      const QString action = r.text(2);
      const int n = static_cast<int>(r.integer(3).value_or(0));
      if (action == QLatin1String("sent")) t.sent += n;
      else if (action == QLatin1String("done")) t.done += n;
      else if (action == QLatin1String("ignored")) t.ignored += n;
    });
  } catch (const std::exception&) {
    // Tallies from a read that broke off midway are dropped, not scored.
    return {};
  }
  QHash<QPair<QString, QString>, int> out;
  for (auto it = tallies.cbegin(); it != tallies.cend(); ++it) {
    const Tally& t = it.value();
    // 4 sent, 1 done and 1 ignored give 4 + 2 - 2 = 4; 2 done alone are under 3 actions and give
    // 0; 6 done give 12, cut to 10.
    const int bonus = t.sent + t.done + t.ignored < 3 ? 0 : std::clamp(t.sent + 2 * t.done - 2 * t.ignored, -10, 10);
    out.insert(it.key(), bonus);
  }
  return out;
}

QHash<QString, int> _p2_current_weights(DbConnection& conn) {
  QHash<QString, int> out;
  const auto weights = radar_segment_weights(conn, 30, CONFIG.get_string("sales_name"));
  // Dropping the name from the key relies on the filter leaving one salesperson; with several,
  // one's bonus would overwrite another's.
  for (auto it = weights.cbegin(); it != weights.cend(); ++it) out.insert(it.key().first, it.value());
  return out;
}

ojson radar_feedback_dashboard(DbConnection& conn, const QVariant& days_value) {
  bool ok = false;
  const int days = py_strip(days_value.toString()).toInt(&ok);
  if (!ok) throw std::invalid_argument("days is not an integer");
  const QString start = window_start(days);
  ojson d = ojson::object();
  // The number as given, even when the window treats it as 1.
  d["days"] = days;
  d["week_start"] = start.toStdString();
  // Zeros go in before the first query, so a failure later still leaves every key present.
  for (const char* k : {"covered", "active"}) d[k] = 0;
  d["coverage"] = 0.0;
  for (const char* k : {"actions", "linked"}) d[k] = 0;
  d["action_rate"] = 0.0;
  for (const char* k : {"ads", "intels"}) d[k] = 0;
  d["ad_rate"] = 0.0;
  d["search_runs"] = 0;
  d["cost_per_intel"] = 0.0;
  try {
    const qint64 active =
        count(conn, QStringLiteral("SELECT COUNT(*) FROM customers WHERE status NOT IN ('休眠','已关闭')"), {});
    d["active"] = active;
    const qint64 covered = count(
        conn, QStringLiteral("SELECT COUNT(DISTINCT customer_id) FROM customer_intel WHERE intel_date >= ?"), {start});
    d["covered"] = covered;
    if (active) d["coverage"] = rounded(double(covered) / double(active), 4);
    const qint64 linked = count(conn, QStringLiteral("SELECT COUNT(*) FROM customer_intel WHERE intel_date >= ?"), {start});
    d["linked"] = linked;
    const qint64 actions = count(conn,
                                 QStringLiteral("SELECT COUNT(*) FROM radar_feedback WHERE created_at >= ? AND "
                                                "action IN ('sent','done')"),
                                 {start});
    d["actions"] = actions;
    // One link can draw several actions, so the rate is capped: 30 actions on 20 links give 1.0.
    if (linked) d["action_rate"] = rounded(std::min(double(actions) / double(linked), 1.0), 4);
    const qint64 intels = count(conn, QStringLiteral("SELECT COUNT(*) FROM daily_intel WHERE intel_date >= ?"), {start});
    d["intels"] = intels;
    qint64 ads = 0;
    try {
      ads = count(conn, QStringLiteral("SELECT COUNT(*) FROM p1_rejected_intel WHERE rejected_at >= ?"),
                  {start + QStringLiteral(" 00:00:00")});
    } catch (const std::exception&) {
      // Its own catch keeps a failed count of rejected items from ending the remaining figures.
      ads = 0;
    }
    d["ads"] = ads;
    // 5 rejected beside 15 kept give 5 / 20 = 0.25.
    if (intels + ads) d["ad_rate"] = rounded(double(ads) / double(intels + ads), 4);
    // Runs are inferred from stored items, one per distinct day, exhibition and industry, so a
    // search that stored nothing is not counted.
    const qint64 runs = count(conn,
                              QStringLiteral("SELECT COUNT(*) FROM (SELECT DISTINCT intel_date, target_exhibition, "
                                             "industry FROM daily_intel WHERE intel_date >= ?)"),
                              {start});
    d["search_runs"] = runs;
    double cost = 0.0;
    try {
      const ojson v = CONFIG.get("radar_cost_per_search", 0);
      if (v.is_number()) cost = v.get<double>();
      else if (v.is_string() && !v.get<std::string>().empty()) cost = std::stod(v.get<std::string>());
    } catch (const std::exception&) {
      cost = 0.0;
    }
    // std::stod also accepts "nan" and "inf", which must not reach the division.
    if (!std::isfinite(cost)) cost = 0.0;
    // A cost of 0.5 over 12 runs and 40 items gives 0.15.
    if (intels) d["cost_per_intel"] = rounded(cost * double(runs) / double(intels), 2);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[雷达看板] 统计失败：") + error_text(e));
  }
  return d;
}

}  // namespace vm
