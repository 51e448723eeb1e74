#pragma once
// The stored customer that already carries a company name, for the manual full-name
// dialog's duplicate check; a customer's stored full name.
#include <QString>
#include <QtGlobal>
#include <optional>

namespace vm {

// The contact name of the first customer whose `full_name` or `company` equals `name`
// exactly, or none. Reads on the calling thread's pooled connection; a database error
// reaches the caller.
std::optional<QString> stored_contact_for_full_name(const QString& name);

// The customer's `full_name` (empty when it has none), or none when there is no such
// customer. Reads as above.
std::optional<QString> stored_full_name(qint64 cid);

}  // namespace vm
