#include "platform/heap.hpp"

#include <cstddef>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tovik::platform {

namespace {

// Blocks from this size up get a mapping of their own. Fixed, it also stops
// the C library from moving the limit, and the trim limit with it, by the
// sizes it last saw freed, which is what makes the behaviour depend on the
// document.
constexpr std::size_t own_mapping_from_bytes = std::size_t{4} << 20;
// Free memory at the top of the heap is handed back only past this much.
constexpr std::size_t trim_past_bytes = std::size_t{16} << 20;

}  // namespace

void keep_freed_heap() {
#if defined(__GLIBC__)
  // A setting the C library refuses leaves its own default, which is only slower.
  (void)mallopt(M_MMAP_THRESHOLD, static_cast<int>(own_mapping_from_bytes));
  (void)mallopt(M_TRIM_THRESHOLD, static_cast<int>(trim_past_bytes));
#endif
}

}  // namespace tovik::platform
