#pragma once
// The sales situation of a stored customer ("ice", "following", "activate", "partner",
// "dormant", or "all" when it cannot be told), for sorting learnt writing style.
#include <QDate>
#include <QString>
#include <optional>

namespace vm {

// Reads the customer on the thread's pooled connection (sees the caller's uncommitted
// writes, leaves them alone). Never throws. `today` replaces the Beijing date.
QString situation_for_customer(qint64 cid, std::optional<QDate> today = std::nullopt);

}  // namespace vm
