#pragma once
// Product items of a customer's product line: washing one item, finding its
// family in the current industry's table, and merging a free text into names.
#include <QString>
#include <QStringList>

#include "core/config_store.h"
#include <utility>
#include <vector>

namespace vm {

// Family name -> keywords, in the order of the file the table was read from.
using FamilyTable = std::vector<std::pair<QString, QStringList>>;

// A family table given as a JSON mapping (family name -> list of keywords), as the
// product-family file holds it. A family whose value is no list has no keywords; a
// keyword that is not a text makes the table unusable (std::invalid_argument).
FamilyTable family_table_from_json(const ojson& families);

// One item washed down to a bare product name (possibly empty).
QString _clean_product_item(const QString& p);
// The first family (table order) one of whose keywords occurs in the item, or empty.
QString _match_family(const QString& cleaned, const FamilyTable& families);
// The most frequent product names of a text, grouped by family, at most `limit` (0 means 5).
QStringList merge_product_items(const QString& text, int limit = 5, const FamilyTable& families = {});
// The same with the table as its JSON mapping; a table that is not usable gives the empty list.
QStringList merge_product_items(const QString& text, int limit, const ojson& families);

}  // namespace vm
