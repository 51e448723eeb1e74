#pragma once
// The organizer records: one row per organizer code in `organizers`; the row of the
// edition in force carries the organizer's registered full name and name variants.
#include <QString>
#include <utility>

#include "db/db.h"

namespace vm {

// "qingke" (project edition), "lantour" (industry edition) or "custom"; "custom" on any error.
QString current_organizer_code();

// Fills the current edition's row in a write transaction (a part of the caller's when one
// is open) and returns (code, name); the name may be empty. Prints "[主办方同步失败] …"
// and returns (code, "") on failure.
std::pair<QString, QString> sync_organizer_meta();

// The id of the current organizer's row, 0 when there is none or on error. With a
// connection, a missing row is inserted inside the caller's transaction; without one,
// in a write transaction of its own (a part of the caller's when one is open), so the id
// returned exists once whatever holds it has committed.
qint64 current_organizer_id(DbConnection* conn = nullptr);

}  // namespace vm
