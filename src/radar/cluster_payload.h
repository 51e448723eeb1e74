#pragma once
// A radar cluster's intel stored on one day, rebuilt as intel blocks, so that another
// show of the cluster is distributed from it instead of a second web search.
#include <QString>
#include <optional>

#include "db/db.h"

namespace vm {

// The day's rows of the cluster (of one industry when given and not blank), in the order
// stored, one block each, joined by "\n===\n". Empty when no row qualifies or the read
// fails. `intel_date` defaults to Beijing's today.
QString cluster_payload_from_db(DbConnection& conn, const QString& cluster_id,
                                const std::optional<QString>& intel_date = std::nullopt,
                                const std::optional<QString>& industry = std::nullopt);

}  // namespace vm
