#pragma once
// The window's once-a-day guard of the radar: the run key of a working context, the
// day's stored marks in the settings (`radar_ran_today`), their release, the day's
// counts of stored intel, the run counter of a hand-added market and the clean-up of a
// forced refresh. Headless; the day is the caller's, so tests set it.
#include <QString>
#include <QStringList>
#include <optional>

#include "core/config_store.h"
#include "db/db.h"

namespace vm {

// "today|tenant|cluster key of the exhibition|industry".
QString radar_run_key(const QString& today, const QString& tenant, const QString& ex, const QString& ind);

// The stored mark as of `today`: a mark of another day, or one that is not an object or
// holds no key list, reads as today's empty mark. Keys are texts, each once.
struct RadarRanToday {
  QString date;
  QStringList keys;
  ojson to_json() const;
};
RadarRanToday _read_radar_ran_today(const ojson& stored, const QString& today);

// The stored mark with every key of `today` removed; none when no key was dropped (then
// nothing is to be written). The date stays as stored.
std::optional<ojson> _release_today_keys(const ojson& stored, const QString& today);

// Today's rows of the context, matched by cluster or by name; -1 when the count fails.
int _count_context_intel_today(DbConnection& conn, const QString& today, const QString& ex, const QString& ind);
// Today's rows of the context matched by name only; 0 when the count fails.
int _count_today_intel(DbConnection& conn, const QString& today, const QString& ex, const QString& ind);

// One more counted start of a hand-added market: its new count, or none when the market
// is not one. `temp_markets` is changed in place; a record that is not an object or a
// count that is not a whole number throws.
std::optional<int> _count_temp_market_start(ojson& temp_markets, const QString& market, const QString& today);

// Deletes today's links and rows of the context (by cluster or name, and industry key) in
// one transaction under DB_WRITE_LOCK. Starred rows and their links stay: a star is the
// user's own keep mark. Returns the rows deleted; errors reach the caller after rollback.
int _clear_forced_context(DbConnection& conn, const QString& today, const QString& ex, const QString& ind);

}  // namespace vm
