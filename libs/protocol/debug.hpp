#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tovik_protocol::debug {

// The account's staff level.
enum class Level : std::uint8_t { none, staff };

constexpr std::array<std::string_view, 2> json_variants(Level) { return {"none", "staff"}; }

}  // namespace tovik_protocol::debug
