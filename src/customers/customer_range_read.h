#pragma once
// A full read of the customers split into id ranges that connections of their own threads
// read at once. Decrypting the table's pages is most of a large read; four connections
// decrypt four parts of it side by side.
//
// The ranges are read at one state of the database: the calling connection reads SQLite's
// data version before the ranges begin and again once every range has begun its read, and
// a change committed in between makes the split read fail, so the caller reads as one
// statement instead. Together the ranges cover every id; range 0 holds the highest ids,
// and each range is read from its highest id down, so ranges 0, 1, ... in turn give the
// rows in descending id order.
#include <QString>
#include <functional>
#include <optional>

#include "db/db.h"

namespace vm {

inline constexpr int CUSTOMER_READ_RANGES = 4;

// The id ranges of a split read; none when the table spans too few ids to be worth
// splitting, or when `caller` cannot tell a change committed meanwhile (it is inside a
// transaction or a read of its own).
struct CustomerRanges {
  qint64 bounds[CUSTOMER_READ_RANGES - 1];  // range i holds ids >= bounds[i] and < bounds[i-1]
};
std::optional<CustomerRanges> customer_ranges(DbConnection& caller);

// Reads `select` ("SELECT <columns> FROM customers"), with `condition` and its `params`
// when the condition is not empty, in the ranges at once and hands each row to
// `row(range, row)`; rows of one range come in order on one thread, ranges on threads of
// their own. True when every range was read, all at one state of the database; false
// (rows handed over are then to be thrown away) when a change was committed while the
// ranges began, or a range failed. Errors of `caller` reach the caller.
bool read_customer_ranges(DbConnection& caller, const CustomerRanges& ranges, const QString& select,
                          const QString& condition, const DbParams& params,
                          const std::function<void(int range, const DbRowView& row)>& row);

// Tests: called in a range's thread before its read begins (`begun` false) and right after
// its first row came (`begun` true).
void set_customer_range_hook_for_tests(std::function<void(int range, bool begun)> hook);

}  // namespace vm
