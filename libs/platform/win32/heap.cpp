#include "platform/heap.hpp"

namespace tovik::platform {

// Nothing to tune here. The settings kept on Linux are glibc malloc's (the
// size from which a block gets a mapping of its own, and how far the free
// top of the heap grows before it is trimmed); the C runtime's heap on
// Windows has neither: it allocates from the process heap, whose low
// fragmentation front end already keeps freed small blocks for reuse and
// has no thresholds a program can move.
void keep_freed_heap() {}

}  // namespace tovik::platform
