#pragma once

// What every sealed blob is bound to, whichever system seals it.

#include <cstdint>
#include <string_view>

namespace tovik_dpapi {

// Passed as the entropy (the associated data) on every seal and open, the 31
// bytes alone; changing it makes every blob sealed before unreadable.
constexpr std::string_view entropy_phrase = "Corravel launcher: remember me.";
static_assert(entropy_phrase.size() == 31);

// The system's data protection takes a DWORD of bytes: both directions
// refuse input this long or longer ("too large to seal").
constexpr std::uint64_t too_large_bytes = std::uint64_t{1} << 32;

}  // namespace tovik_dpapi
