#pragma once
// The names the intel and its pushes are filed under (intel_show_names, kept with each
// name's newest row by the insert triggers) brought back to the rows a clean-up left: the
// entry of a name with no row left goes, one whose newest row went points at the newest
// row left, so that the name check, which reads them by key, answers at once for such a
// name too. The tables are walked on the caller's connection outside DB_WRITE_LOCK; only
// the fix of the entries is a write, a short one.
#include <atomic>

#include "db/db.h"

namespace vm {

// Walks a table only when one of its entries no longer finds its newest row, only for
// those names and from the highest of those entries down. Leaves every entry alone while a
// show rename is recorded (it moves rows from one name to another, and their entry at its
// end), when one was recorded during the walk, and when `stop` is set. Returns the entries
// dropped or lowered; an error is logged and changes nothing.
int refresh_intel_show_names(DbConnection& conn, const std::atomic<bool>* stop = nullptr);

}  // namespace vm
