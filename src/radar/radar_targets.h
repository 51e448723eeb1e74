#pragma once
// The day's targets of a radar run: the working context of the run, the shows and
// industries chosen by edition (the run's exhibition, the salesperson's markets, or in
// the industry edition the scope of open shows that customers are linked to), the
// countries they cover and the clean-up of outdated radar rows before the first search.
// Headless; runs on the radar worker's thread. Only the clean-up writes.
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

#include "db/db.h"
#include "radar/intel_cleanup.h"
#include "radar/radar_context.h"

namespace vm {

// The industry edition's scope: one (official name, industry) per group of open shows
// with equal start, end, country and industry, the nearest first; the industry is the
// focus name whose schedule key the group has, so the day's rows are filed under the name
// every window reads them by. Empty: no scope.
RadarTargets _resolve_radar_scope(const RadarRunContext& ctx, DbConnection& conn);

// The run's targets by edition (`view_mode` compared exactly). The industry edition's
// forced and scope roads give their list as it is; the other roads put the current
// exhibition first and drop repeats. May clear `ctx.force_ex`.
RadarTargets _select_target_exhibitions(RadarRunContext& ctx, DbConnection& conn, const QString& view_mode,
                                        const QString& industry, const ojson& schedules);

struct RadarRunTargets {
  RadarTargets targets;
  QString seven_days_ago;
};
// None when nothing is to be scanned today. Sets `ctx.scope_countries` and runs the
// clean-up (which throws again after its rollback) when there are targets, then brings
// the intel's show names to the rows it left.
std::optional<RadarRunTargets> _prepare_radar_context(RadarRunContext& ctx, DbConnection& conn);

}  // namespace vm
