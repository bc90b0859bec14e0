/*
 * Applies the header's two glibc allocator thresholds through mallopt.
 */
#include "app/memory.h"

#include <malloc.h>

namespace korvel::app {

void KeepLargeBlocksOnTheHeap() {
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
}

}  // namespace korvel::app
