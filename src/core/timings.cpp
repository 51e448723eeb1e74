#include "core/timings.h"

namespace vm {
namespace {
Timings& current_timings() {
  static Timings t;
  return t;
}
}  // namespace

// Tests set the timings before they start any worker; the program never changes them.
const Timings& timings() { return current_timings(); }
void set_timings(const Timings& t) { current_timings() = t; }

}  // namespace vm
