#pragma once
// Where a show stands in time: its phase with a signed day count, its four sales
// milestones and the lifetime of intel found for it.
#include <QDate>
#include <QPair>
#include <QString>
#include <optional>

#include "core/config_store.h"
#include "exhibitions/exh_db.h"

namespace vm {

// ("pre", days to the start) / ("during", 0, -1, ...) / ("post", -days since the end) /
// ("unknown", 0), from the show's text in `exhibition_schedules` and Beijing's today.
QPair<QString, int> get_exhibition_phase(const QString& ex_name);
// {recruit_start, early_bird, booth_deadline, visa_deadline, phase, days_left, ttl_days}:
// table values of `exhibition_milestones` over defaults counted back from the start.
// `today` is accepted for the callers' sake and changes nothing.
ojson get_exhibition_milestones(ExhDbReader* conn, const QString& ex_name,
                                std::optional<QDate> today = std::nullopt);
int exhibition_ttl_days(ExhDbReader* conn, const QString& ex_name, std::optional<QDate> today = std::nullopt);

}  // namespace vm
