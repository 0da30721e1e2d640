#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovik::utf8 {

// Decodes one well-formed UTF-8 sequence at the front of `text`; nothing when
// the front is not one (overlong forms, surrogates and values past U+10FFFF
// are not well formed). `length` receives the sequence's byte count.
std::optional<char32_t> decode(std::string_view text, std::size_t& length);

// Appends the UTF-8 form of a scalar value (not a surrogate, at most U+10FFFF).
void append(std::string& out, char32_t code_point);

bool valid(std::string_view text);

// The text with every maximal ill-formed subsequence replaced by U+FFFD, as
// the Unicode standard recommends.
std::string lossy(std::string_view text);

// Unicode's White_Space property.
bool is_white_space(char32_t code_point);

// `text` without leading and trailing White_Space; `text` must be valid UTF-8.
std::string_view trim(std::string_view text);

}  // namespace tovik::utf8
