/*
 * Turns bytes into hexadecimal text and back, a byte to two digits, with no state kept between
 * calls.
 */
#include "base/hex.hpp"

namespace tovik::hex {

std::string encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out += lower_digits[b >> 4];
    out += lower_digits[b & 0x0F];
  }
  return out;
}

std::string encode(std::string_view bytes) {
  return encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
  // The loop reads text[i + 1], so an odd length must go first; empty text passes and gives an
  // empty vector.
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = digit_value(text[i]);
    const int lo = digit_value(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // For "3a", hi is 3 and lo is 10, so 3 << 4 | 10 gives 0x3A.
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return out;
}

}  // namespace tovik::hex
