#pragma once
// Registered company names: the archiving gate, the complete-name test, short
// names, and the one dedupe key by which two cards are the same customer.
#include <QString>

namespace vm {

// The gate a text passes before it is stored as a customer's full name.
bool is_archivable_full_name(const QString& name);
// A complete registered name (its legal ending may be followed by a branch name).
bool is_complete_full_name(const QString& name);
// A recognised full name, or empty when it is the person's own name or not archivable.
QString _sanitize_full_name(const QString& name, const QString& full_name);
// The name with one legal-form ending removed, at most 20 characters.
QString _short_company(const QString& full_name_or_company);
// "fn:" + full name, "co:" + trade name, "ph:" + phone digits, or empty (matches nothing).
QString company_dedupe_key(const QString& company = QString(), const QString& full_name = QString(),
                           const QString& phone = QString());

// The comparison key of a company name: trimmed, one legal suffix and one city prefix
// removed, trimmed again.
QString normalize_company_for_key(const QString& company);

}  // namespace vm
