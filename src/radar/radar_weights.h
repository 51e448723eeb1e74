#pragma once
// What the salesperson's feedback on radar pushes teaches the ranking (a bonus per
// customer segment), and the radar's weekly dashboard figures. Both only read.
#include <QHash>
#include <QPair>
#include <QString>
#include <QVariant>
#include <optional>

#include "core/config_store.h"
#include "db/db.h"

namespace vm {

// (segment key, salesperson) -> bonus in -10..10 over the last `days` days, today
// included: +1 a send, +2 a done, -2 an ignore; 0 for fewer than 3 actions. Only that
// salesperson's rows when a name is given (the empty name included). Empty on a failed read.
QHash<QPair<QString, QString>, int> radar_segment_weights(DbConnection& conn, int days = 30,
                                                          const std::optional<QString>& sales_name = std::nullopt);
// The current salesperson's bonus by segment key.
QHash<QString, int> _p2_current_weights(DbConnection& conn);

// The thirteen figures of the radar's week (`days` days, today included), always all
// keys. `days` that is no integer throws std::invalid_argument.
ojson radar_feedback_dashboard(DbConnection& conn, const QVariant& days = 7);

}  // namespace vm
