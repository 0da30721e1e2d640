#pragma once

// Fuzz target support: an invariant that ends the run when it breaks, and
// one input cut into the several files or fields a target writes.

#include <cstdlib>
#include <string_view>
#include <vector>

namespace tovik::test_support {

// libFuzzer keeps the input of any crash, so a broken invariant aborts.
inline void require(bool holds) {
  if (!holds) std::abort();
}

// The input's parts between NUL bytes (one part when there is none).
inline std::vector<std::string_view> parts_of(std::string_view bytes) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t nul = bytes.find('\0');
    parts.push_back(bytes.substr(0, nul));
    if (nul == std::string_view::npos) break;
    bytes.remove_prefix(nul + 1);
  }
  return parts;
}

}  // namespace tovik::test_support
