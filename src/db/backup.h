#pragma once
// The daily snapshot: one verified copy of the customer database per Beijing date in
// data/backup ("velmoran_<yyyy-MM-dd>.db"), the seven newest kept, other files left
// alone. A snapshot is written under a temporary name, verified, and only then put in
// place of today's file, so a good snapshot is never lost to a failed one.
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

namespace vm {

inline const QString BACKUP_DIR = QStringLiteral("data/backup");

// Runs once per start after the schema run; prints its lines, never throws. A stop
// leaves today's snapshot as it was.
void auto_backup();
// Creates BACKUP_DIR (0700) when it is missing; throws with the reason.
void make_backup_dir();
// A verified copy of the live database at `target`, replacing a file of that name: the
// snapshot's export (the log emptied and a read begun under DB_WRITE_LOCK, so the
// copy holds every commit before that moment) written under a temporary name, checked
// like a daily snapshot, then renamed. Throws with the reason; nothing is left behind.
void export_verified_copy(const QString& target);
// Any thread (the exit): the backup stops between its steps and between the slices of
// a running copy. Holds for the rest of the process.
void stop_auto_backup();
// Tests: forget a stop.
void _reset_backup_stop();
// Tests: runs on the backup's thread once the rows are counted, just before the copy.
void _set_backup_copy_hook_for_tests(std::function<void()> hook);

// (usable, explanation): opens with the key (or as a plain file), passes the
// quick check of its pages and has a `customers` table. Never throws.
std::pair<bool, QString> _verify_backup_file(const QString& path, qint64 min_bytes = 1024);

// True for names of the daily form, nothing before or after.
bool _is_daily_backup(const QString& name);
// The daily names to delete beyond the `keep` newest, oldest first.
QStringList _backup_rotation_plan(const QStringList& names, int keep = 7);

}  // namespace vm
