#include "host/process_memory.h"

#include <malloc.h>

namespace vellumine {

void KeepLargeBlocksApart() {
  // Setting the threshold at all also stops the C library from moving it.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

void GiveFreeMemoryBack() { malloc_trim(0); }

}  // namespace vellumine
