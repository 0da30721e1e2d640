/*
 * Turns bytes into base64 text and back in two spellings that share their code: encode_with takes
 * the alphabet and whether to pad, decode_symbols takes a reverse table. The tables are built from
 * the same alphabets at compile time, so the two directions cannot drift apart. decode and
 * decode_url settle length and padding first, then pass on the symbols.
 */
#include "update/signing/base64.hpp"

#include <array>
#include <cstdint>

namespace tovik_update::base64 {
namespace {

constexpr std::string_view standard_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view url_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode_with(std::string_view bytes, std::string_view alphabet, bool pad) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // The step through unsigned char matters where char is signed: a byte of 0x80 or more would
  // otherwise fill the higher bits with ones.
  auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += alphabet[v >> 18 & 63];
    out += alphabet[v >> 12 & 63];
    out += alphabet[v >> 6 & 63];
    out += alphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  // One or two bytes remain, zero-filled on the right: "M" (0x4D) gives indexes 19 and 16, so
  // "TQ", padded to "TQ==".
  const std::uint32_t v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
  out += alphabet[v >> 18 & 63];
  out += alphabet[v >> 12 & 63];
  if (rest == 2) out += alphabet[v >> 6 & 63];
  if (pad) out.append(3 - rest, '=');
  return out;
}

using Table = std::array<std::int8_t, 256>;

constexpr Table table_of(std::string_view alphabet) {
  Table t{};
  // Zero cannot mark a byte outside the alphabet, since it is the index of "A".
  t.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}

constexpr Table standard_table = table_of(standard_alphabet);
constexpr Table url_table = table_of(url_alphabet);

// Decodes symbols only (no padding); `symbols` has a length that is not 1 mod 4.
tovik::Result<std::string> decode_symbols(std::string_view symbols, const Table& table) {
  std::string out;
  out.reserve(symbols.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int held = 0;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    const auto c = static_cast<unsigned char>(symbols[i]);
    const int v = table[c];
    if (v < 0) return tovik::fail("invalid symbol {:#04x} at offset {}", c, i);
    acc = acc << 6 | static_cast<std::uint32_t>(v);
    held += 6;
    // For "TQ", acc is 19, then 19 << 6 | 16 = 1232 with 12 bits held; the top eight give 77, "M",
    // and four stay held.
    if (held >= 8) {
      held -= 8;
      out += static_cast<char>(acc >> held & 0xff);
      // Dropping the emitted bits leaves just the unused ones for the final check: "TR" would end
      // with acc at 1 and be refused.
      acc &= (1u << held) - 1;
    }
  }
  // Two or four bits are left over after a partial group; they carry nothing
  // and must be zero, or two texts would decode to the same bytes.
  if (acc != 0)
    return tovik::fail("the last symbol at offset {} has bits set past the data", symbols.size() - 1);
  return out;
}

}  // namespace

std::string encode(std::string_view bytes) { return encode_with(bytes, standard_alphabet, true); }

std::string encode_url(std::string_view bytes) { return encode_with(bytes, url_alphabet, false); }

tovik::Result<std::string> decode(std::string_view text) {
  if (text.size() % 4 != 0) return tovik::fail("a length of {} is not a multiple of four", text.size());
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  const std::string_view symbols = text.substr(0, text.size() - padding);
  if (symbols.size() % 4 == 1) return tovik::fail("invalid padding");
  // A third "=" or one in the middle is outside the alphabet and caught there.
  return decode_symbols(symbols, standard_table);
}

tovik::Result<std::string> decode_url(std::string_view text) {
  // One symbol past a full group holds six bits, too few for a byte; two or three give one or two
  // bytes.
  if (text.size() % 4 == 1) return tovik::fail("a length of {} cannot be base64url", text.size());
  return decode_symbols(text, url_table);
}

}  // namespace tovik_update::base64
