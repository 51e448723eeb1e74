// Linked into every benchmark: the allocator runs with the thresholds the program fixes
// at its start, so memory and pause figures are the program's.
#include "platform/allocator.h"

namespace {
const bool thresholds_fixed = [] {
  vm::fix_allocator_thresholds();
  return true;
}();
}  // namespace
