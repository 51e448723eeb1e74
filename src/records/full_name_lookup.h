#pragma once
// The stored customer that already carries a company name, for the manual full-name
// dialog's duplicate check.
#include <QString>
#include <optional>

namespace vm {

// The contact name of the first customer whose `full_name` or `company` equals `name`
// exactly, or none. Reads on the calling thread's pooled connection; a database error
// reaches the caller.
std::optional<QString> stored_contact_for_full_name(const QString& name);

}  // namespace vm
