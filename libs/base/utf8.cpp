/*
 * Decodes, encodes, validates, repairs and trims UTF-8. The reading side rests on scan(), which
 * looks at one sequence and reports how many bytes it covers and whether they are well formed.
 * decode() and trim() go through it one character at a time, while valid() stops at the first bad
 * sequence and lossy() replaces it and carries on.
 */
#include "base/utf8.hpp"

namespace tovik::utf8 {
namespace {

// How many bytes of the front of `text` start a well-formed sequence: the
// length of the maximal subpart, which is what one U+FFFD replaces.
struct Scan {
  std::size_t length;  // bytes looked at
  bool complete;       // whether they form a whole sequence
  // Meaningful only when complete is true; otherwise 0.
  char32_t value;
};

// The text must not be empty. For E2 82 AC the lead byte gives value 2 and need 2; the next bytes
// make it 0x82 and then 0x20AC.
Scan scan(std::string_view text) {
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) return {1, true, b0};
  std::size_t need;
  char32_t value;
  unsigned char lo = 0x80, hi = 0xBF;  // the range allowed for the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    value = b0 & 0x0F;
    // Narrowing the second byte is what rejects overlong forms (after E0 and F0), surrogates
    // (after ED) and values past U+10FFFF (after F4).
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    value = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {1, false, 0};
  }
  std::size_t i = 1;
  for (; i <= need; ++i) {
    if (i >= text.size()) return {i, false, 0};
    const auto b = static_cast<unsigned char>(text[i]);
    const unsigned char min = i == 1 ? lo : 0x80;
    const unsigned char max = i == 1 ? hi : 0xBF;
    // The offending byte is not counted, so the next scan starts at it and can still read it as a
    // character.
    if (b < min || b > max) return {i, false, 0};
    value = (value << 6) | (b & 0x3F);
  }
  return {i, true, value};
}

}  // namespace

std::optional<char32_t> decode(std::string_view text, std::size_t& length) {
  // length is left untouched for empty text.
  if (text.empty()) return std::nullopt;
  const Scan s = scan(text);
  length = s.length;
  if (!s.complete) return std::nullopt;
  return s.value;
}

// Picks the shortest form and does not check c. U+00E9 becomes C3 A9: 0xC0 | 3, then 0x80 | 0x29.
void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool valid(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const Scan s = scan(text.substr(i));
    if (!s.complete) return false;
    i += s.length;
  }
  return true;
}

std::string lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const Scan s = scan(text.substr(i));
    if (s.complete) {
      out.append(text.substr(i, s.length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    // length is at least 1 even for a bad sequence, so the loop always moves on.
    i += s.length;
  }
  return out;
}

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // U+200B, the zero width space, lies just past this range.
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim(std::string_view text) {
  // Leading side: decode forwards.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t n = 1;
    const auto c = decode(text.substr(start), n);
    if (!c || !is_white_space(*c)) break;
    start += n;
  }
  // Trailing side: step back to the start of each sequence.
  std::size_t end = text.size();
  while (end > start) {
    std::size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    std::size_t n = 1;
    const auto c = decode(text.substr(begin, end - begin), n);
    // The length check stops at stray continuation bytes: in "a \x80" the step back reaches the
    // space, but decode covers 1 of the 2 bytes.
    if (!c || n != end - begin || !is_white_space(*c)) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

}  // namespace tovik::utf8
