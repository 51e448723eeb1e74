#pragma once
// The daily top-up of exhibitor-profile lookups for the exhibition in focus, and the
// peer card's texts of the archive centre. Headless; GUI thread, small reads.
#include <QString>
#include <optional>
#include <utility>

#include "enrichment/enrich_queue.h"

namespace vm {

// Queues the next roster names of `current_exhibition` that have no online profile yet,
// within `auto_peer_daily` lookups a day, but only while the lookup queue is empty.
// `current_customer` gives the names their context. Logs its own failures.
void _peer_daily_topup(const EnrichClock& clock, std::optional<qint64> current_customer);

// (value text, small text) of the peer card.
std::pair<QString, QString> _enrich_peer_text();

}  // namespace vm
