#pragma once
// The shows renamed while the program runs, each old name with the name the show has now,
// so that what is filed under an old name after its rename has ended in the database (by
// an import, a card or a paste begun before it, a window that holds the name) lands under
// the new name; the current show answers through it too (core/working_context.h). An old
// name is followed until the settings in memory have followed its rename, and after that
// while no show of the settings bears it: a show of that name added since is a show of its
// own. Any thread.
#include <QString>

namespace vm {

// Called in the hold of DB_WRITE_LOCK that commits the rename's last rows, before any
// other writer can file under either name.
void note_show_renamed(const QString& old_name, const QString& new_name);
// The settings in memory have followed the rename of `old_name` (whether or not their
// save succeeded).
void settle_show_rename(const QString& old_name);
// The name the show of `name` has now: `name` itself unless it was renamed.
QString show_after_renames(const QString& name);

// Tests start again from no rename.
void _forget_show_renames();

}  // namespace vm
