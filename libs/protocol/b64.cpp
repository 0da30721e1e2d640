/*
 * Turns bytes into Base64 text, three bytes to four symbols, looking each symbol up in a table
 * built once per call. The URL form takes the same path with its own alphabet and no fill.
 */
#include "protocol/b64.hpp"

#include <array>

#include "base/utf8.hpp"

namespace tovik_protocol::b64 {

std::string encode_with(std::span<const std::uint8_t> data, Alphabet alphabet, bool pad) {
  // Each symbol's bytes, decided once: an ASCII symbol is itself, a symbol
  // from 128 to 255 is two bytes of UTF-8.
  std::array<std::string, 64> symbols;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    tovik::utf8::append(symbols[i], static_cast<unsigned char>(alphabet[i]));
  }
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    std::uint32_t group = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
    out += symbols[(group >> 18) & 63];
    out += symbols[(group >> 12) & 63];
    out += symbols[(group >> 6) & 63];
    out += symbols[group & 63];
  }
  std::size_t left = data.size() - i;
  if (left == 0) return out;
  // One or two bytes are left, with zero bits below them: 0xFF alone gives indices 63 and 48, "_w"
  // in the URL alphabet.
  std::uint32_t group = std::uint32_t{data[i]} << 16;
  if (left == 2) group |= std::uint32_t{data[i + 1]} << 8;
  out += symbols[(group >> 18) & 63];
  out += symbols[(group >> 12) & 63];
  if (left == 2) out += symbols[(group >> 6) & 63];
  if (pad) out.append(3 - left, '=');
  return out;
}

std::string encode_url(std::span<const std::uint8_t> data) {
  // The array has a 65th element, its terminating null, which the explicit length leaves out.
  return encode_with(data, Alphabet(url_alphabet, 64), false);
}

}  // namespace tovik_protocol::b64
