#pragma once

// Cutting texts of the crash folder without splitting a UTF-8 sequence.

#include <cstddef>
#include <string>
#include <string_view>

namespace tovik_update::crash {

// The first `count` characters (Unicode scalar values) of valid UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t count);

// The largest position at most `position` that does not fall inside a
// multi-byte sequence of valid UTF-8 text.
std::size_t char_boundary(std::string_view text, std::size_t position);

// How `fit` shortens a string of a report whose compact text is
// `text_length` bytes long: it drops the excess over the report limit plus
// 16 bytes of slack (keeping at least 128 bytes), cut at a character
// boundary, and marks the cut with "…".
std::string shortened(std::string_view value, std::size_t text_length, std::size_t limit);

}  // namespace tovik_update::crash
