#pragma once
// One radar target through its whole scan (skip rules, query direction, queries, lane
// plan, the one paid web search, the distribution and at most one fallback extraction),
// and the day's run over all targets, in which a cluster and industry is searched once
// and served from its answer afterwards. Headless; the worker's thread.
#include <QString>
#include <functional>

#include "db/db.h"
#include "radar/radar_context.h"

namespace vm {

// The intel distribution of one answer for one target: true when it was accepted.
using RadarDistribute =
    std::function<bool(DbConnection& conn, const QString& res, const QString& current_ex, const QString& current_industry)>;

// The exhibition name without "机床展", "食品展" and "展", trimmed; the name itself when
// nothing remains.
QString _radar_region_str(const QString& current_ex);

// True: settled for today (by the skip rules or an accepted answer). Leaves the answer it
// distributed or tried to distribute in `ctx.last_radar_payload`. Errors outside the
// fallback extraction reach the caller.
bool _execute_single_radar_task(RadarRunContext& ctx, DbConnection& conn, const QString& current_ex,
                                const QString& current_industry, const RadarDistribute& distribute);

// What a run did: none when it had no targets, else whether any target succeeded.
struct RadarRunResult {
  bool had_targets = false;
  bool any_success = false;
};

// The day's targets in order. `make_distribute` is asked once the targets (and so the
// country scope) are known. Errors of the targets, the cluster ids and the bookkeeping
// reach the caller; a target's own errors are logged and the next target runs.
RadarRunResult _run_radar_targets(RadarRunContext& ctx,
                                  const std::function<RadarDistribute(const RadarRunContext&)>& make_distribute);

// The type and text of an error on standard error, after its log line.
void _radar_error_trace(const std::exception& e);

}  // namespace vm
