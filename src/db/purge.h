#pragma once
// Removes every row that belongs to one customer, besides its own row, its messages
// and its research-cache row, which the deleting caller removes itself. Runs on the
// caller's cursor inside the caller's transaction (the caller holds DB_WRITE_LOCK and
// commits or rolls back).
#include <array>

#include "db/db.h"

namespace vm {

// The tables whose `customer_id` names the customer, in the order they are cleared.
inline constexpr std::array<const char*, 11> _CUSTOMER_CASCADE_TABLES = {
    "ammo_usage",        "customer_intel",    "customer_events", "enrich_queue",  "customer_facts",
    "message_events",    "roleplay_sessions", "customer_exhibitions", "fit_judgements", "radar_feedback",
    "page_drafts"};

// A table or column an older file lacks is passed over; any other error is thrown,
// so the caller rolls the whole deletion back instead of committing half of it.
void purge_customer_rows(DbCursor& cur, qint64 cid);

}  // namespace vm
