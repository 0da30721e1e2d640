/*
 * Passes reads on to an inner source within a byte allowance, reporting the running total at
 * intervals.
 */
#include "update/store/counted.hpp"

#include <algorithm>

namespace tovik_update {

tovik::Result<std::size_t> Counted::read(std::span<std::uint8_t> buffer) {
  std::size_t n = 0;
  if (left > 0 && !buffer.empty()) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left));
    n = TRY(inner(buffer.first(want)));
    // Without this clamp, an oversized count from `inner` would wrap `left`.
    n = std::min(n, want);
    left -= n;
  }
  count += n;
  if (n == 0 || count - reported >= step) {
    reported = count;
    if (progress) progress(count);
  }
  return n;
}

}  // namespace tovik_update
