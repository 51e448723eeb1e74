#pragma once
// The library dictionary read back from the store's tables.
//
// {"exhibitions": {name: {"sources": {id: source}, "blocks": {id: block},
//                         "directory_index": {source id: directory entry}}}}
// in the order the last rewrite wrote them. A source lists the ids of its blocks; blocks
// no source lists (facts kept from intel answers) stand under "blocks" only.
#include "core/config_store.h"
#include "db/db.h"

namespace vm {

// Reads only, on the caller's thread and connection; neither commits nor closes. A
// database error reaches the caller. The rows of large tables are turned into objects on
// a few threads of its own while the statement goes on.
ojson to_dict(DbConnection& conn);

}  // namespace vm
