#pragma once
// The customer's show links as the records layer reaches them. The link writer itself
// works on show names and schedules and lives with the exhibitions
// (exhibitions/customer_exhibition_links.h), which installs it here at start-up.
#include <QString>

namespace vm {

class DbCursor;

// Brings the customer's rows of `customer_exhibitions` in step with a show list text.
// Returns the number of names in the list, 0 after a failure; never throws. Runs on the
// caller's cursor. Without an installed writer it logs the skip and returns 0.
int sync_customer_exhibitions(DbCursor& cursor, qint64 cid, const QString& exhibition_ids,
                              const QString& industry = {});

using CustomerExhibitionSyncFn = int (*)(DbCursor& cursor, qint64 cid, const QString& exhibition_ids,
                                         const QString& industry);
void set_customer_exhibition_sync(CustomerExhibitionSyncFn fn);
bool customer_exhibition_sync_installed();

}  // namespace vm
