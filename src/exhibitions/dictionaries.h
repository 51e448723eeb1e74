#pragma once
// The read-only dictionaries of both editions and the globals that hold them.
//
// The globals are immutable snapshots: a reader keeps the snapshot it got, a writer
// replaces the whole value in one step, so threads never see half a dictionary.
#include <QString>
#include <QStringList>
#include <memory>

#include "core/config_store.h"

namespace vm {

using DictSnapshot = std::shared_ptr<const ojson>;

// The project edition's show dictionary in force: {"categories": {category: [sub-words]}}.
DictSnapshot INDUSTRY_DICT();
void set_INDUSTRY_DICT(ojson dict);
// The industry edition's merged matrix dictionary: {"industries": {...}, "exhibition_batches": [...]}
// when loaded, an empty object otherwise.
DictSnapshot MATRIX_DICT();
void set_MATRIX_DICT(ojson dict);
// MATRIX_DICT's industries: industry name -> entry; an empty object without them.
ojson matrix_industries();
// Category names of the show dictionary read last.
QStringList PRODUCT_LINES();
void set_PRODUCT_LINES(QStringList lines);

// A new empty show dictionary: {"categories": {}}.
ojson empty_show_dict();
// The show key ("青机展", "青食展", "居博会", "青车展") of a show or industry name.
QString show_dict_key(const QString& exhibition_name);
// The show dictionary chosen by a show or industry name (twin first, then the plain file);
// the empty show dictionary when the name is blank or nothing can be read. Sets
// PRODUCT_LINES after a successful read.
ojson load_industry_dict(const QString& exhibition_name = QString());
// Every ".json.bin" file of config/lantour_dicts merged, read anew on every call.
ojson load_matrix_dict();
// Family name -> word list for one industry, cached per industry for the run. A name the
// file does not hold is looked up under the matrix dictionary key that serves it
// (matrix_entry_key), so the industry edition's focus name finds its key's families.
ojson load_product_families(const QString& industry = QString());
// The industry shows entry of an industry (the current industry when empty), cached.
ojson load_industry_shows(const QString& industry = QString());

// The dictionaries of the edition in force, into the globals: the industry edition loads
// MATRIX_DICT, the project edition INDUSTRY_DICT for `current_industry` (else the first of
// `focus_industries`); the other dictionary, and both in the custom edition, are emptied.
void load_edition_dictionaries();

// Test access: forget the two table caches and reset the globals.
void _reset_dictionaries();

}  // namespace vm
