#pragma once
// The two start-up passes that bring intel stored by older versions up to the rule fit
// model. Both run in the schema run on its connection, write in its transaction and
// never commit or roll back: the run commits them with the rest.
#include "db/db.h"

namespace vm {

// At every start: classifies the items still without signal type or fingerprint, moves
// the rejected ones (starred ones stay) to the audit table and deletes them with their
// links, and scores every link without a fit reason, withdrawing the waiting ones below
// the push line. On a current database two reads and no write. Errors of the two reads
// are logged; every other error reaches the caller.
void _p1_backfill_intel(DbConnection& conn);

// Once in a database's life: links the items of the radar window to the live customers
// they fit (from the push line up, 1 open link for a cold customer, 3 for the others),
// then writes the marker "redistribute_v1" into p1_meta. A failure before the marker
// leaves it for the next start; only the marker read is guarded.
void _p1_redistribute_v1(DbConnection& conn);

// Registers both passes with the schema run.
void install_radar_startup();

}  // namespace vm
