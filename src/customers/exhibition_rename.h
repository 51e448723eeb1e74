#pragma once
// Renaming a show for everything filed under it (the rename cascade), and the settings'
// part of renaming and removing a show. Headless: the cascade runs on a pool thread (and,
// at start, before the window), the settings parts in the GUI thread.
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>

#include "db/write_slices.h"

namespace vm {

// A customer's bound shows after renaming `old_name` to `new_name`: "，" read as ",",
// names trimmed, empty pieces dropped, the old name's first entry removed and the new
// name appended unless it is bound already. Nullopt when the customer is not bound to
// `old_name` (a longer name that contains it does not count).
std::optional<QStringList> renamed_bound_list(const QString& stored, const QString& old_name, const QString& new_name);

// How the database part of a rename ended.
enum class RenameEnd {
  Done,        // everything filed under the show has the new name; the settings follow
  Failed,      // taken back whole: nothing changed
  Unfinished,  // stopped, or a failure that could not be taken back: the next start goes on
  Refused,     // not begun: a rename of the same show left open could not be settled first
};

// Gives the new name to everything filed under `old_name`: every customer bound to it
// (through `update_customer`), the intel aimed at it with its pushes, the radar's
// feedback, its exhibitor roster, milestones and show assets, and its material in the
// sales-material library. The rename is recorded in the database before its first write;
// the rows are written in slices under DB_WRITE_LOCK, each read again in its slice, and
// each change kept with what the row held. Rows filed under the old name meanwhile are
// read again until few are left; those, the library and the record's end are written in
// one last transaction, and the rename is noted (core/show_renames.h) before that hold of
// the write lock ends, so that no writer files under the old name after it. A failure logs
// "[级联修改展会失败] " and takes the committed slices back. `stop` ends it between slices.
// A rename of either name whose end did not go cleanly (its record still open) is settled
// first: one the database finished has its settings saved and its record cleared, any
// other is taken back. When that fails (or `stop` comes meanwhile) nothing is begun: Refused,
// with `refused` saying why for the user (empty after a stop).
RenameEnd _cascade_rename(const QString& old_name, const QString& new_name, const WriteSlices& slices = {},
                          const std::atomic_bool* stop = nullptr, QString* refused = nullptr);

// The names rows of `show` are filed under in the database now: `show` and, while a rename
// of it is being written or taken back (some of its rows moved, some not), its new name.
// Read on `cur` inside the caller's write transaction, where no slice of a rename moves a
// row meanwhile: a writer that replaces or removes what is filed under a show (a roster's
// import, a company taken off a roster) reaches every row of it.
QStringList filed_names_of_show(DbCursor& cur, const QString& show);

// Whether `name` is the name of a show removed from the lists: something is filed under it
// in the database (a customer's show link, a row of a show column) or in the material
// library, which a removal keeps. What a rename left open moves to that name does not
// count: the next rename settles it first. Throws when the database cannot be read.
bool removed_show_named(const QString& name);

// After a cascade that ended Done: the settings follow (`rename_market_in_settings`, saved
// when they named the show) and the note of the rename is settled, then the rename's
// record goes. When the settings could not be saved the record stays, and the next start
// saves them. Whether the settings named the show.
bool _settle_rename(const QString& old_name, const QString& new_name);

// At start, before anything reads the customers: every rename that an end of the program
// cut is finished (or, when it had failed, taken back), the settings with it, and logged;
// `working`, when given, hears a line for the splash before each long part (finishing,
// taking back). A record that a later change of the show has made moot (the settings, or
// the rows, no longer what it left), or whose rename had ended with its settings saved, is
// let go without a word. One text for the user per rename finished or taken back, saying
// what the rows and settings hold now.
QStringList _resume_exhibition_renames(const std::function<void(const QString& doing)>& working = {});

// The settings' part of a rename after a committed cascade: the old name's first entry of
// `exhibitions` and of `my_markets`, wherever it is listed, takes the new name (or goes,
// where the list holds the new name already: no list names a show twice), and a stored
// current exhibition of the old name follows; the show's date, facts and hand-added record
// follow too, and the rename is remembered for the next schedule sync. In memory only;
// false when none of them named the show.
bool rename_market_in_settings(const QString& old_name, const QString& new_name);

// The settings' part of a removal: the show's first entry leaves `exhibitions` and
// `my_markets`, its hand-added market record goes, and a current exhibition of that name
// moves to the first remaining market (or to none). In memory only; throws on a failure.
void remove_market_from_settings(const QString& show);

}  // namespace vm
