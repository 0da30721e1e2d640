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

// The value of one hexadecimal digit of either case; -1 for any other
// character.
constexpr int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A hexadecimal digit of either case.
constexpr bool is_digit(char c) { return digit_value(c) >= 0; }

// A digit of lower-case hexadecimal, the only case of the digests and
// names that are compared as text.
constexpr bool is_lower_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Lower-case hexadecimal.
std::string encode(std::span<const std::uint8_t> bytes);
std::string encode(std::string_view bytes);

// Accepts upper and lower case; nothing for an odd length or a non-hex digit.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace tovik::hex
