#pragma once
// Whether one target of the day's radar run may make its paid search, and in which mode.
// A target is settled without a search when its dates are not yet published, when the
// radar already stored intel for it or it ran today, or when the show is more than 270 days away; a show
// that is over or has no usable dates gets the degraded industry scan. A target that may
// search is claimed for today before the search (run_days.h).
#include <QString>

#include "db/db.h"
#include "radar/radar_context.h"

namespace vm {

struct RadarSkipVerdict {
  bool skip = false;  // settled: no search today
  QString phase;      // "pre", "during", "post" or "unknown"
  int days_left = 0;
  bool degraded = false;
  bool marked = false;  // this check wrote the day's run mark
};

// A row the radar stored itself: a pasted article's items carry no cluster.
inline constexpr const char* RADAR_MADE_ROW_SQL = "COALESCE(cluster_id,'') != ''";

// On a forced run the intel already stored today and the day's earlier run no longer
// settle the target; the pending list, the 270-day fuse and the mark stay.
RadarSkipVerdict _check_radar_skip_rules(const RadarRunContext& ctx, DbConnection& conn, const QString& current_ex,
                                         const QString& current_industry);

}  // namespace vm
