/*
 * Cuts UTF-8 text by looking only at whether a byte continues a character, without decoding or
 * validating it.
 */
#include "update/crash/text.hpp"

#include <algorithm>

namespace tovik_update::crash {

namespace {

// Bytes after the first of a UTF-8 sequence have 10 as their top two bits.
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t chars = 0; end < text.size() && chars < count; ++chars) {
    ++end;
    while (end < text.size() && continuation(text[end])) ++end;
  }
  return text.substr(0, end);
}

std::size_t char_boundary(std::string_view text, std::size_t position) {
  // A position at or past the end becomes the size, which is a boundary already.
  position = std::min(position, text.size());
  while (position > 0 && position < text.size() && continuation(text[position])) --position;
  return position;
}

std::string shortened(std::string_view value, std::size_t text_length, std::size_t limit) {
  // For a value of 1000 bytes in a text of 1300 with limit 1024, the cut is 276 + 16 = 292 and 708
  // bytes stay. The slack also pays for the 3 bytes of the mark.
  const std::size_t cut = (text_length > limit ? text_length - limit : 0) + 16;
  std::size_t keep = value.size() > cut ? value.size() - cut : 0;
  // This may exceed the size of a short value; char_boundary brings it back, and the value is then
  // kept whole with the mark added.
  keep = std::max<std::size_t>(keep, 128);
  std::string out(value.substr(0, char_boundary(value, keep)));
  out += "\u2026";
  return out;
}

}  // namespace tovik_update::crash
