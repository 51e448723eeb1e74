#pragma once
// The search cache: the last research text of a search key (a full company name, else a
// short company name or a contact name) in table `search_cache`, one row per exact key
// text. A row counts while it is younger than 7 whole days by the machine's local clock;
// rows are stamped with Beijing time to the minute ("yyyy-MM-dd HH:mm").
//
// The lookup and the store raise; each user wraps them with its own failure line and
// its own idea of a usable hit. The card run's pair (`_try_cache`, `_save_cache_to_db`)
// is here too; the card worker forwards to it and announces a hit itself.
#include <QDateTime>
#include <QString>
#include <optional>

#include "cards/agent_search.h"

namespace vm {


// True while the whole days from `updated_at` to `local_now`, rounded down, stay under 7
// (a stamp in the future is fresh). Throws std::invalid_argument for a stamp that is not
// exactly "yyyy-MM-dd HH:mm".
bool search_cache_is_fresh(const QString& updated_at, const QDateTime& local_now);

// The fresh row of `key` as (result, source), NULLs read as empty; none for no row, an
// empty stamp or a stale row. Reads without a lock on the thread's pooled connection.
// Database errors and unreadable stamps reach the caller.
std::optional<Research> search_cache_lookup(const QString& key, const QDateTime& local_now);
// The same by the local clock, read only when a stamped row is found.
std::optional<Research> search_cache_lookup(const QString& key);

// Replaces the whole row of `key` with a fresh Beijing stamp. Holds DB_WRITE_LOCK only
// around the write; rolls back and rethrows on failure.
void search_cache_store(const QString& key, const QString& result, const QString& source);

// --- the card run's reads and writes

struct CacheHit {
  bool hit = false;
  QString text;
  QString source;
};
// A fresh row of the full name; a silent miss on every failure.
CacheHit _try_cache(const QString& full_name);
// Never raises: a failure prints "[搜索缓存写入失败] " and the error.
void _save_cache_to_db(const QString& full_name, const QString& text, const QString& source);

// The card run's line for a hit.
inline const QString CACHE_HIT_LINE = QStringLiteral("✅ 已命中本地缓存，秒出情报");

}  // namespace vm
