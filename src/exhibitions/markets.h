#pragma once
// The salesperson's exhibition working set in the settings: `exhibitions`,
// `exhibition_schedules`, `exhibition_meta`, `exhibition_pending`, `custom_exhibitions`,
// `my_markets`, `temp_markets`, `current_exhibition`, and `exhibition_renames` (old show name
// -> the name the salesperson gave the show, or the list of those names where more than one
// of the user's shows was once that name: the organizer's show renamed, then added again
// under its old name and renamed too).
#include <QList>
#include <QStringList>

#include "core/config_store.h"

namespace vm {

// The markets offered: the non-empty `my_markets`, else the non-empty `exhibitions`.
QStringList get_my_markets();
// Takes date notes off the stored market names; saves and logs once when anything changed.
void migrate_market_names();
// Appends the custom shows missing from the show lists after a schedule sync. Does not save.
void _merge_custom_exhibitions();

// One saved rename: the show named `new_name` now was once `old_name`.
struct SavedRename {
  QString old_name, new_name;
};
// The saved renames of `exhibition_renames` (a value of the setting), in the order saved.
QList<SavedRename> saved_exhibition_renames(const ojson& renames);
QList<SavedRename> saved_exhibition_renames();

// Remembers that the salesperson renamed `old_name` to `new_name` and carries the show's
// date, facts, pending mark, hand-added record and custom entry over to the new name. The
// show keeps its own old names; `old_name` joins them unless another show was that name
// before and the show is known by an older name of the organizer's, so no other show the
// user has loses what its old name told. In memory only; does not save.
void remember_exhibition_rename(const QString& old_name, const QString& new_name);
// After a schedule sync: every renamed show that the sync listed under its old name takes
// the salesperson's name again, with its date and facts; where the old name was added to
// `my_markets` again as a show of its own, or more than one show was that name, each is
// listed beside it with the date and facts. Does not save.
void _apply_exhibition_renames();
// The names a show listed by the organizer as `name` has in the lists: the salesperson's
// names for it when it was renamed, else `name`.
QStringList renamed_exhibitions(const QString& name);

}  // namespace vm
