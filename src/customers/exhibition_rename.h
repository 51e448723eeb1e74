#pragma once
// Renaming a show for every customer bound to it (the rename cascade), and the settings'
// part of renaming and removing a show. Headless: the cascade runs on a pool thread, the
// settings parts in the GUI thread.
#include <QString>
#include <QStringList>
#include <optional>

#include "db/write_slices.h"

namespace vm {

// A customer's bound shows after renaming `old_name` to `new_name`: "，" read as ",",
// names trimmed, empty pieces dropped, the old name's first entry removed and the new
// name appended unless it is bound already. Nullopt when the customer is not bound to
// `old_name` (a longer name that contains it does not count).
std::optional<QStringList> renamed_bound_list(const QString& stored, const QString& old_name, const QString& new_name);

// Rebinds every customer bound to `old_name` to `new_name` through `update_customer`: one
// read of the customers whose binding names it, then the updates in slices under
// DB_WRITE_LOCK, each customer read again and written in one slice. True after the last
// slice; after a failure "[级联修改展会失败] " is logged, the customers of the slices
// already committed are put back and the result is false.
bool _cascade_rename(const QString& old_name, const QString& new_name, const WriteSlices& slices = {});

// The settings' part of a rename after a committed cascade: the old name's first entry of
// `exhibitions` and of `my_markets`, wherever it is listed, takes the new name, and a
// current exhibition of the old name follows; the show's date, facts and hand-added record
// follow too, and the rename is remembered for the next schedule sync. In memory only;
// false when none of them named the show.
bool rename_market_in_settings(const QString& old_name, const QString& new_name);

// The settings' part of a removal: the show's first entry leaves `exhibitions` and
// `my_markets`, its hand-added market record goes, and a current exhibition of that name
// moves to the first remaining market (or to none). In memory only; throws on a failure.
void remove_market_from_settings(const QString& show);

}  // namespace vm
