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

// The family table of one industry's entry of config/product_families.json: its
// "families" mapping when it has one, else the entry's own list-valued members.
// A keyword that is not a text makes the table unusable (std::invalid_argument).
FamilyTable family_table_from_json(const ojson& industry_entry);

// One item washed down to a bare product name (possibly empty).
QString _clean_product_item(const QString& p);
// The first family (table order) one of whose keywords occurs in the item, or empty.
QString _match_family(const QString& cleaned, const FamilyTable& families);
// The most frequent product names of a text, grouped by family, at most `limit` (0 means 5).
QStringList merge_product_items(const QString& text, int limit = 5, const FamilyTable& families = {});

}  // namespace vm
