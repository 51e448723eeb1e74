#pragma once
// Renaming a show for every customer bound to it (the rename cascade), and the settings'
// part of renaming and removing a show. Headless: the cascade runs on a pool thread, the
// settings parts in the GUI thread.
#include <QString>
#include <QStringList>
#include <optional>

namespace vm {

// A customer's bound shows after renaming `old_name` to `new_name`: "，" read as ",",
// names trimmed, empty pieces dropped, the old name's first entry removed and the new
// name appended unless it is bound already. Nullopt when the customer is not bound to
// `old_name` (a longer name that contains it does not count).
std::optional<QStringList> renamed_bound_list(const QString& stored, const QString& old_name, const QString& new_name);

// Rebinds every customer bound to `old_name` to `new_name` through `update_customer`: one
// read of every customer and all updates in one transaction, under DB_WRITE_LOCK. True
// after the commit; after a failure nothing is kept, "[级联修改展会失败] " is logged and
// the result is false.
bool _cascade_rename(const QString& old_name, const QString& new_name);

// The settings' part of a rename after a committed cascade: the old name's first entry of
// `exhibitions` and of `my_markets`, wherever it is listed, takes the new name, and a
// current exhibition of the old name follows. In memory only; false when none of them
// named the show.
bool rename_market_in_settings(const QString& old_name, const QString& new_name);

// The settings' part of a removal: the show's first entry leaves `exhibitions` and
// `my_markets`, its hand-added market record goes, and a current exhibition of that name
// moves to the first remaining market (or to none). In memory only; throws on a failure.
void remove_market_from_settings(const QString& show);

}  // namespace vm
