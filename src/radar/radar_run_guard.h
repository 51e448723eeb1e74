#pragma once
// The window's once-a-day guard of the radar: the run key of a working context, the
// day's stored marks in the settings (`radar_ran_today`), their release, the day's
// counts of stored intel, the run counter of a hand-added market and the clean-up of a
// forced refresh. Headless; the day is the caller's, so tests set it.
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/config_store.h"
#include "db/db.h"
#include "radar/intel_cleanup.h"

namespace vm {

// "today|tenant|cluster key of the exhibition|industry".
QString radar_run_key(const QString& today, const QString& tenant, const QString& ex, const QString& ind);

// The stored mark as of `today`: a mark of another day, or one that is not an object or
// holds no key list, reads as today's empty mark. Keys are texts, each once. A key whose
// run succeeded keeps the targets that run searched, so its rows are found again
// whatever road the run took; the targets of a key no longer held are dropped.
struct RadarRanToday {
  QString date;
  QStringList keys;
  QHash<QString, RadarTargets> targets;
  ojson to_json() const;
};
RadarRanToday _read_radar_ran_today(const ojson& stored, const QString& today);

// The stored mark with every key of `today` removed; none when no key was dropped (then
// nothing is to be written). The date stays as stored.
std::optional<ojson> _release_today_keys(const ojson& stored, const QString& today);

// The working context as the one target of its run: the exhibition with the industry
// key its intel is filed under.
RadarTargets _context_radar_targets(const QString& ex, const QString& ind);
// Today's rows the radar itself stored for the targets (each matched by cluster or by
// name, and its industry key by every name it is filed under), each row once; pasted
// items are not the radar's. -1
// when the count fails.
int _count_radar_intel_today(DbConnection& conn, const QString& today, const RadarTargets& targets);
// Whether a target still carries the run's day mark of `today`: its search was paid for,
// so the day counts as run whatever the search stored.
bool _radar_targets_ran_today(DbConnection& conn, const QString& today, const RadarTargets& targets);

// One more counted start of a hand-added market: its new count, or none when the market
// is not one. `temp_markets` is changed in place; a record that is not an object or a
// count that is not a whole number throws.
std::optional<int> _count_temp_market_start(ojson& temp_markets, const QString& market, const QString& today);

// Deletes today's links and rows of the context (the show by cluster or name, by every name
// its rows are filed under while it is renamed, and the industry key its intel is filed
// under, by every name of it) in one write under
// DB_WRITE_LOCK, a part of the write open on `conn` when there is one. Starred rows, the
// pasted articles' rows, rows with a push the user read, ignored or completed, and all
// their links stay: each is the user's own doing, which a new search does not replace.
// Returns the rows deleted; errors reach the caller after rollback.
int _clear_forced_context(DbConnection& conn, const QString& today, const QString& ex, const QString& ind_key);

}  // namespace vm
