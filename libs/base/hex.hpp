#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::hex {

// The digits of lower-case hexadecimal, for writers that put out one byte at
// a time.
inline constexpr std::string_view lower_digits = "0123456789abcdef";

// Lower-case hexadecimal.
std::string encode(std::span<const std::uint8_t> bytes);
std::string encode(std::string_view bytes);

// Accepts upper and lower case; nothing for an odd length or a non-hex digit.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace tovik::hex
