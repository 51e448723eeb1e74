#pragma once
// How the process's allocator gives freed memory back to the system.
namespace vm {

// Fixes the allocator's thresholds for the whole process: a block of 1 MiB or more is
// mapped on its own and unmapped when freed, and an arena keeps at most 2 MiB free at
// its top. glibc otherwise raises both after the first large block is freed, and what
// a short-lived thread's database connection freed then stays resident in the thread's
// arena (over 70 MB after a hundred such threads). The only other way back is a trim of
// every arena, which holds the main arena's lock for a tenth of a second and stalls the
// window's allocations meanwhile. Call first in main, before any thread starts.
void fix_allocator_thresholds();

}  // namespace vm
