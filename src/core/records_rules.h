#pragma once
// The rules the records layer applies, from the areas that own them, and the little it
// still carries itself: the comparison key of a company name (the screenshot area's
// rule, kept here in namespace vm::records_rules until that area lands) and the text
// of a payload value.
#include <QDate>
#include <QString>

#include "core/company_names.h"
#include "core/config_store.h"
#include "core/customer_rules.h"
#include "core/organizer.h"

namespace vm {
namespace records_rules {

// The company trimmed, one legal suffix and one city prefix removed, trimmed again.
QString normalize_company_for_key(const QString& company);

}  // namespace records_rules

using records_rules::normalize_company_for_key;
using UpsertPayload = ParsedPayload;

// A date written year-month-day with "-" (month and day with or without a leading zero,
// as stored texts and imported rows carry them); an invalid date for anything else.
QDate parse_ymd_date(const QString& text);

// A payload value as text: absent, null, false, 0 and "" give "", other values their text.
QString payload_text(const ojson& p, const char* key);

}  // namespace vm
