#pragma once
// Expired radar intel and its links, removed by set-based deletes (no row is read into
// memory; starred rows stay), and the run's one statistics line.
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

#include "db/db.h"

namespace vm {

// The show's expired, unstarred rows, class by class, in the caller's transaction. `now`
// defaults to Beijing time; `inclusive` deletes rows dated on the cut-off too. Returns the
// rows removed; errors reach the caller.
int _clean_intel_rows_for_exhibition(DbConnection& conn, const QString& ex_name,
                                     const std::optional<QDateTime>& now = std::nullopt, bool inclusive = true);
// Expired pool rows of every show by kind, then pool entries whose row is gone. Returns
// the daily_intel rows removed.
int _clean_pool_intel(DbConnection& conn, const std::optional<QDateTime>& now = std::nullopt);

// (show, industry) pairs of a radar run; only the names are used.
using RadarTargets = QList<QPair<QString, QString>>;
// The clean-up before a radar run, one transaction under DB_WRITE_LOCK: true after its
// commit; on an error it rolls back, logs and throws again.
bool _clean_old_data(DbConnection& conn, const RadarTargets& targets,
                     const std::optional<QDateTime>& now = std::nullopt);

// The clean-up inside a distribution run: the show's expired rows (strict cut-off), links
// older than the show's lifetime and links whose row is gone, then a commit. Logs and
// goes on after any error.
void _clean_old_intel(DbConnection& conn, const QString& current_ex, const std::optional<QDateTime>& now = std::nullopt);

struct RadarStats {
  int inserted = 0;
  int customer = 0;
  int industry = 0;
  int country = 0;
  int unknown = 0;
  int time_dropped = 0;
  int pushed = 0;
  int overflow = 0;
};
// Prints "[雷达统计] 本轮入库 …" with the kinds of the show's rows stored on `today`.
void _print_radar_stats(DbConnection& conn, const QString& current_ex, const QString& current_industry,
                        const QString& today, const RadarStats& stats, int gate_dropped);

}  // namespace vm
