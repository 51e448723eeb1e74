#pragma once
// Every long wait of the program (retry pauses, race windows, watchdogs, budgets)
// comes from this one struct, so tests can run the program with short waits.
// The defaults are the program's real values. Each area keeps its own block.
#include <chrono>

namespace vm {

using ms = std::chrono::milliseconds;

struct Timings {
  // --- clock
  ms clock_connect_timeout{3000};
  ms clock_read_timeout{3000};

  // --- database

  // --- AI gateway

  // --- card pipeline

  // --- radar

  // --- window and features
};

// The timings in force; tests replace them with `set_timings`.
const Timings& timings();
void set_timings(const Timings& t);

}  // namespace vm
