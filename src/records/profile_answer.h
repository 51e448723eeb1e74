#pragma once
// The contact's role and the company's registered address taken from an AI
// research answer, written only where the customer record has nothing yet.
#include <QString>

#include "db/db.h"

namespace vm {

// Up to three role words joined with "、", or empty.
QString _extract_role_from_answer(const QString& answer);
// A registered address of at most 60 characters, or empty.
QString _extract_registration_from_answer(const QString& answer);

// Fills role (empty, or equal to the contact's name) and registration (empty) of
// one customer from the answer. No commit; never raises.
// Runs on the caller's cursor inside the caller's write transaction.
void _fill_profile_fields_from_answer(DbCursor& c, qint64 customer_id, const QString& answer);

}  // namespace vm
