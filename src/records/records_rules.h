#pragma once
// The rules the records layer applies, from the areas that own them, and the little it
// carries itself: dates of stored texts and the text of a payload value.
#include <QDate>
#include <QString>

#include "records/company_names.h"
#include "core/config_store.h"
#include "records/customer_rules.h"
#include "db/organizer.h"

namespace vm {
using UpsertPayload = ParsedPayload;

// A date written year-month-day with "-" (month and day with or without a leading zero,
// as stored texts and imported rows carry them); an invalid date for anything else.
QDate parse_ymd_date(const QString& text);

// A payload value as text: absent, null, false, 0 and "" give "", other values their text.
QString payload_text(const ojson& p, const char* key);

}  // namespace vm
