#pragma once

// The one parser of decimal numbers that the program reads by hand (ports,
// lengths, counters in small files): ASCII digits only, at least one, no
// spaces, no prefix, and no sign unless the caller allows one leading "+"
// (the rule of the numbers that other programs write for us). Anything else,
// or a value that does not fit T, is none; callers word their own error.
//
//   parse_decimal<std::uint16_t>("443")                 -> 443
//   parse_decimal<std::uint16_t>("65536")               -> none
//   parse_decimal<std::uint64_t>("+1")                  -> none
//   parse_decimal<std::uint64_t>("+1", Plus::allowed)   -> 1

#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>

namespace tovik {

// Whether one "+" may stand before the digits.
enum class Plus : bool { refused, allowed };

template <std::unsigned_integral T>
std::optional<T> parse_decimal(std::string_view text, Plus plus = Plus::refused) {
  if (plus == Plus::allowed && text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  T value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace tovik
