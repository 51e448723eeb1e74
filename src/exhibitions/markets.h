#pragma once
// The salesperson's exhibition working set in the settings: `exhibitions`,
// `exhibition_schedules`, `exhibition_meta`, `exhibition_pending`, `custom_exhibitions`,
// `my_markets`, `temp_markets`, `current_exhibition`.
#include <QStringList>

namespace vm {

// The markets offered: the non-empty `my_markets`, else the non-empty `exhibitions`.
QStringList get_my_markets();
// Takes date notes off the stored market names; saves and logs once when anything changed.
void migrate_market_names();
// Appends the custom shows missing from the show lists after a schedule sync. Does not save.
void _merge_custom_exhibitions();

}  // namespace vm
