/*
 * Sets two malloc thresholds on glibc and does nothing elsewhere.
 */
#include "platform/allocator.h"

#include <malloc.h>

namespace vm {

void fix_allocator_thresholds() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_TRIM_THRESHOLD, 2 << 20);
#endif
}

}  // namespace vm
