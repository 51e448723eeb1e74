#pragma once
// The salesperson's exhibition working set in the settings: `exhibitions`,
// `exhibition_schedules`, `exhibition_meta`, `exhibition_pending`, `custom_exhibitions`,
// `my_markets`, `temp_markets`, `current_exhibition`, and `exhibition_renames` (old show name
// -> the name the salesperson gave it).
#include <QStringList>

namespace vm {

// The markets offered: the non-empty `my_markets`, else the non-empty `exhibitions`.
QStringList get_my_markets();
// Takes date notes off the stored market names; saves and logs once when anything changed.
void migrate_market_names();
// Appends the custom shows missing from the show lists after a schedule sync. Does not save.
void _merge_custom_exhibitions();

// Remembers that the salesperson renamed `old_name` to `new_name` and carries the show's
// date, facts, pending mark, hand-added record and custom entry over to the new name. In
// memory only; does not save.
void remember_exhibition_rename(const QString& old_name, const QString& new_name);
// After a schedule sync: every renamed show that the sync listed under its old name takes
// the salesperson's name again, with its date and facts; where the old name was added to
// `my_markets` again as a show of its own, both are listed, each with the date and facts.
// Does not save.
void _apply_exhibition_renames();
// The name a show listed by the organizer as `name` has in the lists: the salesperson's
// name for it when it was renamed, else `name`.
QString renamed_exhibition(const QString& name);

}  // namespace vm
