#pragma once

// Where the plain run of a string ends: the first byte from `from` on that
// is a quotation mark, a backslash, a control byte (below 0x20) or not ASCII
// (0x80 and above), or `size` when there is none. The string reader copies a
// plain run as it is and looks only at the byte that ends it.
//
// The text is looked at several bytes at a time where the target allows it;
// a block is only loaded while it lies wholly inside the text, and the last
// few bytes are looked at one by one, so nothing past `size` is ever read.
// Each road is declared here, not only the one the reader takes, so that
// the tests hold every one of them to the byte-at-a-time answer.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TOVIK_JSON_HAS_SSE2 1
#endif

namespace tovik_json::plain_run {

// Printable ASCII other than the quotation mark and the backslash.
inline constexpr std::array<bool, 256> plain_bytes = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

inline std::size_t end_bytewise(const char* data, std::size_t from, std::size_t size) {
  while (from < size && plain_bytes[static_cast<unsigned char>(data[from])]) ++from;
  return from;
}

// Eight bytes at a time in a plain integer, for targets without SSE2. A word
// with any byte that ends the run is finished byte by byte, which keeps the
// answer independent of the target's byte order.
inline std::size_t end_by_words(const char* data, std::size_t from, std::size_t size) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t highs = 0x8080808080808080u;
  while (from + sizeof(std::uint64_t) <= size) {
    std::uint64_t word;
    std::memcpy(&word, data + from, sizeof word);
    // Any byte below 0x20, or equal to the quotation mark or the backslash
    // after the xor made it zero, borrows into its high bit when the word is
    // lowered by 0x20 or by one in every byte; `| word` adds the bytes that
    // are high already. A borrow may flag bytes above the first that ends
    // the run, never miss one, and a flag only sends the word to the byte
    // loop.
    const std::uint64_t quote = word ^ (ones * '"');
    const std::uint64_t backslash = word ^ (ones * '\\');
    const std::uint64_t flagged = ((word - ones * 0x20) | (quote - ones) | (backslash - ones) | word) & highs;
    if (flagged != 0) break;
    from += sizeof word;
  }
  return end_bytewise(data, from, size);
}

#ifdef TOVIK_JSON_HAS_SSE2
inline std::size_t end_by_blocks(const char* data, std::size_t from, std::size_t size) {
  constexpr std::size_t block_bytes = 16;
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (from + block_bytes <= size) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
    // As signed bytes, everything from 0x80 up is negative: one compare
    // finds both the control bytes and the bytes that are not ASCII.
    const __m128i stops =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)),
                     _mm_cmplt_epi8(block, space));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
    if (mask != 0) return from + static_cast<std::size_t>(std::countr_zero(mask));
    from += block_bytes;
  }
  return end_bytewise(data, from, size);
}
#endif

inline std::size_t end(const char* data, std::size_t from, std::size_t size) {
#ifdef TOVIK_JSON_HAS_SSE2
  return end_by_blocks(data, from, size);
#else
  return end_by_words(data, from, size);
#endif
}

}  // namespace tovik_json::plain_run
