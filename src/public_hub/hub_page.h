#pragma once
// One list page of the directory window, read off the GUI thread: the matching companies,
// each with its quality mark from its full record, and whether the database is there.
#include <QString>
#include <vector>

#include "public_hub/hub_listing.h"

namespace vm::hub_db {

struct HubPage {
  ListResult list;
  std::vector<bool> ok;  // the quality gate of each row, judged on its full record
  bool ready = false;    // db_ready
};

// The name a list row shows and is looked up under: "（无名）" for a nameless one.
QString _display_name(const Record& row);

// The listing, then the full records of the whole page in one read on one connection, so
// a page costs two connections whatever its size. A row without a full record is judged
// on its list record (which always fails).
HubPage load_page(const ListQuery& q);

}  // namespace vm::hub_db
