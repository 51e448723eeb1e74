#pragma once
// One list page of the directory window, read off the GUI thread: the matching companies,
// each with its quality mark from its full record, and whether the database is there.
#include <QString>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

#include "public_hub/hub_listing.h"

namespace vm::hub_db {

struct HubPage {
  std::vector<Record> rows;
  std::optional<qint64> total;  // the number of all matches, when the read came to know it
  std::vector<bool> ok;         // the quality gate of each row, judged on its full record
  bool ready = false;           // db_ready
};

// The name a list row shows and is looked up under: "（无名）" for a nameless one.
QString _display_name(const Record& row);

// The listing's page, then the full records of the whole page in one read on one
// connection, so a page costs two connections whatever its size. A row without a full
// record is judged on its list record (which always fails). The number of all matches is
// left to load_count when the page read did not come to know it.
HubPage load_page(const ListQuery& q, std::stop_token stop = {});
// The number of all matches, when load_page left it open; none when stopped first.
std::optional<qint64> load_count(const ListQuery& q, std::stop_token stop = {});

// Runs on the reading thread when load_page ("page") or load_count ("count") has its
// result, before handing it over: a test holds a read there to let a newer one overtake
// it. Empty: none.
void _set_read_gate(std::function<void(const char* read, const ListQuery& q)> gate);

}  // namespace vm::hub_db
