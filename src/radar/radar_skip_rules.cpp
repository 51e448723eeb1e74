/*
 * Decides whether a target is searched today and in which mode. _check_radar_skip_rules tests the
 * pending list, today's stored rows, the day's run mark and then the show's phase and distance;
 * the first test that rules the search out returns settled(). A target that passes is marked as
 * run, and its verdict carries the phase, the days left and the degraded flag.
 */
#include "radar/radar_skip_rules.h"

#include <exception>

#include "core/log.h"
#include "exhibitions/ex_index.h"
#include "exhibitions/phases.h"
#include "radar/run_days.h"

namespace vm {

namespace {

// A missing setting, one that is not a list, or an exception reads as not pending. Names must
// match exactly.
bool is_pending(const RadarRunContext& ctx, const QString& current_ex) {
  try {
    const auto it = ctx.settings.find("exhibition_pending");
    if (it == ctx.settings.end() || !it->is_array()) return false;
    const std::string name = current_ex.toStdString();
    for (const ojson& v : *it) {
      if (v.is_string() && v.get<std::string>() == name) return true;
    }
  } catch (const std::exception&) {
  }
  return false;
}

RadarSkipVerdict settled() {
  RadarSkipVerdict v;
  v.skip = true;
  return v;
}

}  // namespace

RadarSkipVerdict _check_radar_skip_rules(const RadarRunContext& ctx, DbConnection& conn, const QString& current_ex,
                                         const QString& current_industry) {
  const QString today = ctx.today_str();
  if (is_pending(ctx, current_ex)) {
    log_line(QStringLiteral("[雷达监控] ") + current_ex + QStringLiteral(" 档期还没公布，今日不搜索。"));
    return settled();
  }
  // A forced run passes over the two once-a-day tests only; the pending list and the 270-day limit
  // still stop it.
  if (!ctx.force_run) {
    // The day's rows of the industry by every name they are filed under.
    DbParams params{today, current_ex};
    // sql_in appends its values to params, so the date and the exhibition must already be there,
    // in the order of the placeholders.
    const QString by_industry = IntelIndustryNames().sql_in(QStringLiteral("industry"), current_industry, params);
    DbCursor cur = conn.execute(
        QStringLiteral("SELECT COUNT(*) FROM daily_intel WHERE intel_date = ? AND target_exhibition = ? AND ") +
            by_industry + QStringLiteral(" AND ") + QString::fromLatin1(RADAR_MADE_ROW_SQL),
        params);
    const auto row = cur.fetchone();
    if (row && (*row)[0].toLongLong() > 0) {
      log_line(QStringLiteral("[雷达监控] ") + current_ex + QStringLiteral(" - ") + current_industry +
               QStringLiteral(" 今天已经搜过了，正常跳过。"));
      return settled();
    }
    if (_radar_ran_today(conn, today, current_ex, current_industry)) {
      log_line(QStringLiteral("[雷达监控] ") + current_ex + QStringLiteral(" - ") + current_industry +
               QStringLiteral(" 今天已经跑过（无入库也算），跳过，防重复烧钱。"));
      return settled();
    }
  }
  const auto [phase, days_left] = get_exhibition_phase(current_ex);
  bool degraded = false;
  if (phase == QLatin1String("post")) {
    log_line(QStringLiteral("[雷达降级] ") + current_ex + QStringLiteral(" 已经结束，切换为【行业常规商机扫描】。"));
    degraded = true;
  } else if (phase == QLatin1String("unknown") && days_left == 0) {
    log_line(QStringLiteral("[雷达降级] ") + current_ex + QStringLiteral(" 无有效排期，切换为【行业常规商机扫描】。"));
    degraded = true;
  } else if (days_left > 270) {
    // Day 270 still runs, day 271 does not. Returning here leaves no run mark.
    log_line(QStringLiteral("[雷达熔断锁] ") + current_ex + QStringLiteral(" 距离开展还有 ") +
             QString::number(days_left) + QStringLiteral(" 天(>270天)，今日暂不搜索。"));
    return settled();
  }
  if (days_left > 60) {
    log_line(QStringLiteral("[雷达长线] ") + current_ex + QStringLiteral(" 距开展 ") + QString::number(days_left) +
             QStringLiteral(" 天，长线期照跑。"));
  }
  // Marked before the search, so a run that stores nothing still counts for the day.
  const bool marked = _radar_mark_run(conn, today, current_ex, current_industry);
  return {false, phase, days_left, degraded, marked};
}

}  // namespace vm
