#pragma once
// The library dictionary read back from the store's tables.
//
// {"exhibitions": {name: {"sources": {id: source}, "blocks": {id: block},
//                         "directory_index": {source id: directory entry}}}}
// in the order the last rewrite wrote them. A source lists the ids of its blocks; blocks
// no source lists (facts kept from intel answers) stand under "blocks" only.
#include <QByteArrayView>

#include "core/config_store.h"
#include "db/db.h"

namespace vm {

// Reads only, on the caller's thread and connection; neither commits nor closes. A
// database error reaches the caller. The rows of large tables are turned into objects on
// a few threads of its own while the statement goes on. `every_source_has_mode`, when
// given, tells whether every source read has a mode that begins with an ASCII letter or
// digit, as every written mode does: such a library needs no mode filled in.
ojson to_dict(DbConnection& conn, bool* every_source_has_mode = nullptr);

// Whether a stored mode begins with an ASCII letter or digit, as every written mode does.
bool _is_written_mode(QByteArrayView mode);

}  // namespace vm
