#pragma once
// A background write of many rows, cut into slices so that a user's single-row write on
// the GUI thread never waits long for DB_WRITE_LOCK: each slice is one transaction under
// the lock, committed and released once its work has taken `budget`.
//
//   write_in_slices(ids.size(), [&](DbCursor& cur, size_t from, size_t to) { ... });
#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <vector>

#include "db/db.h"

namespace vm {

struct WriteSlices {
  std::chrono::milliseconds budget{40};  // work per slice before it commits
  std::size_t step = 4;                  // items handed to one call of the writer
  // Journal pages a slice's commit may write, about (0: no bound): a slice takes as many
  // items as wrote that many pages in the slice before it. Well under the journal's
  // automatic checkpoint (1000 pages), a slice's commit stays short; a user's write that
  // commits before the slice's own checkpoint and runs the automatic one copies no more
  // than that.
  std::size_t pages = 0;
};
inline constexpr std::size_t kSlicePagesUnderCheckpoint = 300;

// Calls `write(cursor, from, to)` for consecutive ranges of [0, count), at most `step`
// items each, on the calling thread's pooled connection. A slice ends after the step
// during which its budget ran out; it commits and lets go of the lock before the next
// one takes it, and checkpoints the journal outside the lock, so that a later commit of
// a user's single-row write mostly has no slice's pages to copy (one woken by the
// release may commit before that checkpoint; `pages` bounds what it then copies).
// Returns the number of items of the committed slices, which is less than `count` only
// after a stop. A failure rolls the slice under way back and reaches
// the caller; the slices committed before it stay, and `committed` holds their items.
std::size_t write_in_slices(std::size_t count, const std::function<void(DbCursor&, std::size_t, std::size_t)>& write,
                            const WriteSlices& slices = {}, const std::atomic_bool* stop = nullptr,
                            std::size_t* committed = nullptr);

// Units of work (one customer each, say) that must go whole or not at all, written in
// slices as above without a savepoint per unit: a savepoint makes SQLite copy every page
// a unit touches into its sub-journal, which costs more than the unit's statements. A
// unit that throws makes its slice roll back; the slice is then written again without
// it (the units before it did not fail and do not fail again), so a failure costs one
// slice written twice. `failed(i, error)` hears of each failing unit; it returns true to
// go on with the next unit, false to end the run after the units before it. A failed
// commit ends the run too; the slices committed before it stay.
struct UnitsWritten {
  std::size_t reached = 0;          // units [0, reached) are decided: committed or failed
  std::vector<std::size_t> failed;  // the failing units, ascending, all below `reached`
  std::exception_ptr commit_error;  // a slice that could not be committed ended the run
  bool committed(std::size_t i) const;
};
UnitsWritten write_units_in_slices(std::size_t count, const std::function<void(DbCursor&, std::size_t)>& unit,
                                   const std::function<bool(std::size_t, const std::exception&)>& failed,
                                   const WriteSlices& slices = {}, const std::atomic_bool* stop = nullptr);

}  // namespace vm
