#pragma once
// The six tables of the sales-material store and their three indexes. The store makes
// them itself, on the connection it is about to use, before it touches them.
#include <QStringList>

#include "db/db_pool.h"

namespace vm {

// Six CREATE TABLE statements, then three CREATE INDEX statements, in this order.
const QStringList& SCHEMA();

// Creates the tables and indexes and adds the columns older databases lack (vm_source.mode,
// vm_block.quote, vm_block.need_check), then commits. A failing statement of SCHEMA or
// commit reaches the caller; a failing column upgrade is skipped silently.
void ensure_schema(DbConnection& conn);
void ensure_schema(PooledConnection& conn);

// Whether vm_exhibition holds a row. Never throws: any failure answers false.
bool has_data(DbConnection& conn);
bool has_data(PooledConnection& conn);

}  // namespace vm
