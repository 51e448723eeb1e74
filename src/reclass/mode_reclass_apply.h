#pragma once
// Re-filing customers when the edition mode changes, without widgets: the apply, which
// takes a verified copy of the database first, then writes each customer's new filing,
// its ledger fact (the filing it leaves) and its event; and the automatic run's job. Any
// thread but the GUI thread: the copy and the writes take time.
#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <vector>

#include "db/write_slices.h"
#include "reclass/mode_reclass.h"

namespace vm {

// The copy's path for a moment: data/backup/velmoran_before_reclass_<yyyyMMdd_HHmmss>.db.
QString _reclass_backup_path(const QDateTime& beijing_now);
// Makes the copy (the folder when missing) and logs it; throws with the reason.
QString _reclass_backup_copy();

// The ledger key the apply writes: the mode being left.
QString _reclass_mode_left();
// The ledger value of a filing: {"ind": …, "pl": …}, non-ASCII kept as is.
QString _reclass_ledger_value(const QString& ind, const QString& pl);

struct ReclassApplyOutcome {
  enum class Stage { Empty, CopyFailed, Written, Failed };
  Stage stage = Stage::Empty;
  int written = 0;     // customers committed (on a failure, those before the failing one)
  int left_alone = 0;  // moved by the user or deleted since the analysis: not touched
  QString copy_path;   // empty without a copy
  QString error;       // the copy's or the write's failure
};

// Applies the items in list order, each only to a customer that still holds the filing
// the analysis read (`old_ind`, `old_pl`, `old_shows`). With `make_copy` the copy comes first and its
// failure ends the call before any write. Each item is one unit (a savepoint): a failure
// undoes the unit under way and ends the call; the units before it stay committed.
// Slices commit and release DB_WRITE_LOCK as `slices` says; `cancel` (the exit) ends the
// call after the slice under way, as a failure. Logs the lines of the run.
ReclassApplyOutcome _reclass_apply(const std::vector<ReclassItem>& items, bool make_copy,
                                   const WriteSlices& slices = {}, const std::atomic_bool* cancel = nullptr);

// The silent road's result: the customers written; 0 for an empty list; -1 when the copy
// failed and nothing was written.
int _apply_mode_reclass_silent(const std::vector<ReclassItem>& items, const std::atomic_bool* cancel = nullptr);

// The automatic run for `mode`: the analysis, then the silent apply of the items with a
// proposal. The summary has `mode`, `total`, `applied`, `bad`, `left_alone` (the
// customers the apply found moved or deleted since the analysis), `error` and `backup`
// (the copy made before the writes, "" when none was made).
QVariantMap _auto_migrate_job(const QString& mode, const std::atomic_bool* cancel = nullptr);

}  // namespace vm
