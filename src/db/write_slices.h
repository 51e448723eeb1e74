#pragma once
// A background write of many rows, cut into slices so that a user's single-row write on
// the GUI thread never waits long for DB_WRITE_LOCK: each slice is one transaction under
// the lock, committed and released once its work and its commit have taken `budget`.
// After each slice the journal is checkpointed outside the lock (wal_checkpointer.h)
// while the writer holds it, so that a user's commit between two slices neither copies
// the slices' pages nor starts the journal afresh; once it has reached
// WAL_RESTART_FRAMES the writer waits for the copy outside the lock and starts it afresh
// itself, in a short hold of the lock of its own that checkpoints nothing (unless users'
// commits have kept it from starting the journal afresh before: then it copies their few
// frames in that hold, with the pages copied before already synced outside it).
//
//   write_in_slices(ids.size(), [&](DbCursor& cur, size_t from, size_t to) { ... });
#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "db/db.h"

namespace vm {

// Journal pages one slice's commit may write, about: a short commit, and a checkpoint
// between two slices that copies them quickly.
inline constexpr std::size_t SLICE_PAGES = 300;

struct WriteSlices {
  // The longest hold of the lock by one slice, its commit included: a slice's work ends
  // once it and the commit of the slice before have taken this long.
  std::chrono::milliseconds budget{25};
  std::size_t step = 4;  // items handed to one call of the writer
  // Journal pages a slice's commit may write, about (0: no bound): a slice takes as many
  // items as wrote that many pages in the slice before it.
  std::size_t pages = SLICE_PAGES;
};

// The writer of a range of items: `write(cursor, from, to)` writes items [from, to).
using SliceFn = std::function<void(DbCursor&, std::size_t, std::size_t)>;

// Calls `write(cursor, from, to)` for consecutive ranges of [0, count), at most `step`
// items each, on the calling thread's pooled connection (and one more connection of its
// own for the hold on the journal). A slice ends after the step during which its budget
// ran out; it commits and lets go of the lock, writers waiting for the lock go first, a
// checkpoint is asked for, and the next slice takes the lock.
// Returns the number of items of the committed slices, which is less than `count` only
// after a stop. A failure rolls the slice under way back and reaches the caller; the
// slices committed before it stay, and `committed` holds their items. A caller that
// holds DB_WRITE_LOCK already gets its slices without the pauses between them.
std::size_t write_in_slices(std::size_t count, const SliceFn& write, const WriteSlices& slices = {},
                            const std::atomic_bool* stop = nullptr, std::size_t* committed = nullptr);

// The same slices for a run whose items come in parts, as they are read (an import that
// reads its workbook as it goes): each `write` writes one part as write_in_slices does,
// and the hold on the journal lasts from the first part to `finish`, so that the journal
// starts afresh in the writer's own short holds of the lock, never in the commit of a
// slice or of a user. Used on one thread; `finish` (or the end of the writer) makes the
// writer's last start of the journal afresh.
class SliceWriter {
 public:
  explicit SliceWriter(const WriteSlices& slices = {}, const std::atomic_bool* stop = nullptr);
  ~SliceWriter();
  SliceWriter(const SliceWriter&) = delete;
  SliceWriter& operator=(const SliceWriter&) = delete;

  // Writes the part [0, count) as write_in_slices does. `end_slice(cursor, from, to)`, when
  // given, runs last in each slice's transaction, over the items the slice wrote.
  std::size_t write(std::size_t count, const SliceFn& write, std::size_t* committed = nullptr,
                    const SliceFn& end_slice = {});
  void finish() noexcept;

  // The longest holds of DB_WRITE_LOCK so far, in milliseconds: by a slice (its work and
  // commit), by a slice's commit alone, and by the writer's starts of the journal afresh.
  struct Holds {
    double slice_ms = 0, commit_ms = 0, restart_ms = 0;
  };
  Holds longest() const;

 private:
  struct Run;
  std::unique_ptr<Run> run_;
};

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
