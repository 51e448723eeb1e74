#pragma once
// The schema run: at every start the database is brought to the current layout in
// seven fixed stages (customer, messages, queue, style, roster, indexes, assets), the
// start-up backfills of other subsystems run in their guards, and everything from the
// organizer seed rows on is committed once. The run holds DB_WRITE_LOCK throughout,
// so writers on pooled connections wait for it instead of failing on a busy file.
#include <functional>

#include "db/db.h"

namespace vm {

// How the run ended. A failed run leaves the file as it was and logs its own line.
struct SchemaRunResult {
  bool ok = true;
  int code = 0;     // SQLite's primary result code of the error (0: not a database error)
  QString message;  // the error's own text
};
SchemaRunResult init_db();

// Why a failed run could not open the customer database, in plain words for the user.
QString schema_failure_reason(const SchemaRunResult& r);

// The stages, in their fixed order; each takes the run's one cursor.
void _initdb_customer_tables(DbCursor& c);
void _initdb_messages_and_facts(DbCursor& c);
void _initdb_queue_and_migrations(DbCursor& c);
void _initdb_style_and_ai(DbCursor& c);
void _initdb_roster_and_profile(DbCursor& c);
void _initdb_indexes_and_cleanup(DbCursor& c);
void _initdb_p3_tables(DbCursor& c);

// Start-up work that other subsystems own and register; until one registers, its
// place in the run is empty. A backfill writes on the run's connection and does not
// commit: the run commits it.
enum class SchemaBackfill {
  P1Intel,                // intel classification of unclassified items
  P1Segments,             // segment keys of customers without one
  P1Redistribute,         // one-time redistribution of intel to existing customers
  P2CustomerExhibitions,  // customer-to-exhibition links from exhibition_ids
};
using SchemaBackfillFn = std::function<void(DbConnection& conn)>;
void register_schema_backfill(SchemaBackfill which, SchemaBackfillFn fn);
// The replay of pending facts, run after the run's connection is closed.
void register_pending_facts_drain(std::function<void()> fn);
// Tests: forget every registration.
void _clear_schema_registrations();

// The condition on a daily_intel row that holds exactly for pool rows. Spliced into
// larger statements: wrap it in parentheses when combining it with other conditions.
inline constexpr const char* _INTEL_POOL_ROW_SQL =
    "COALESCE(intel_kind,'') IN ('tender','peer_layout','compliance') OR "
    "(COALESCE(intel_kind,'')='market' AND COALESCE(signal_type,'') NOT IN ('buyer','onsite'))";

}  // namespace vm
