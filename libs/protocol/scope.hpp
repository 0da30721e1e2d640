#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tovik_protocol::scope {

// How much of the game an account may play.
enum class Release : std::uint8_t { full, slice };

constexpr std::array<std::string_view, 2> json_variants(Release) { return {"full", "slice"}; }

}  // namespace tovik_protocol::scope
