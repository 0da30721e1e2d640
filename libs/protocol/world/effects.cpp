#include "protocol/world/effects.hpp"

#include <optional>
#include <span>
#include <string>

#include "base/hex.hpp"
#include "base/utf8.hpp"
#include "json/record.hpp"

namespace tovik_protocol::gameplay {

namespace effects {

namespace {
constexpr std::string_view effect_expecting = "an effect: [kind, remaining] or [kind, remaining, dispel]";
}  // namespace

tovik::Status json_read(const tovik_json::Value& value, Effect& out) {
  const tovik_json::Array* items = value.array();
  if (items == nullptr) return std::unexpected(tovik_json::invalid_type(value, effect_expecting));
  if (items->empty()) return std::unexpected(tovik_json::invalid_length(0, effect_expecting));
  Effect read;
  TRY_VOID(tovik_json::read_into((*items)[0], read.kind));
  if (items->size() < 2) return std::unexpected(tovik_json::invalid_length(1, effect_expecting));
  TRY_VOID(tovik_json::read_into((*items)[1], read.remaining));
  if (items->size() >= 3) {
    TRY_VOID(tovik_json::read_into((*items)[2], read.dispel));
    if (read.dispel > max_dispel_class) return tovik::fail("unknown dispel class");
    // The class is judged before the length, and a fourth element is never
    // looked at, so every longer array reports the same length.
    if (items->size() > 3) return std::unexpected(tovik_json::invalid_length(4, effect_expecting));
  }
  out = read;
  return {};
}

}  // namespace effects

namespace {

// A character as the hex-digit message shows it: between single quotes, a
// single quote escaped, a double quote not, and the rest as error texts quote
// any text.
std::string quoted_character(std::string_view character) {
  if (character == "'") return R"('\'')";
  if (character == "\"") return "'\"'";
  const std::string quoted = tovik_json::quote(character);
  return "'" + quoted.substr(1, quoted.size() - 2) + "'";
}

std::optional<std::uint64_t> digit_value(char c) {
  const int value = tovik::hex::digit_value(c);
  if (value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(value);
}

// `what` names the set in the too-long message. The limit is the digits that
// fill `words`, so no digit can land outside them.
tovik::Status fill_from_hex(std::string_view text, std::span<std::uint64_t> words, std::string_view what) {
  const std::size_t max_digits = words.size() * 16;
  if (text.size() > max_digits) return tovik::fail("a {} set of {} digits is too long", what, text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::optional<std::uint64_t> digit = digit_value(text[i]);
    if (!digit) {
      std::size_t length = 0;
      (void)tovik::utf8::decode(text.substr(i), length);
      return tovik::fail("{} is not a hex digit", quoted_character(text.substr(i, length == 0 ? 1 : length)));
    }
    words[i / 16] |= *digit << (4 * (i % 16));
  }
  return {};
}

template <class Set>
tovik::Status read_set(const tovik_json::Value& value, Set& out) {
  const std::string* text = value.string();  // JSON text
  if (text == nullptr) return std::unexpected(tovik_json::invalid_type(value, "a string"));
  out = TRY(Set::from_hex(*text));
  return {};
}

}  // namespace

tovik::Result<QuestsDone> QuestsDone::from_hex(std::string_view text) {
  QuestsDone set;
  TRY_VOID(fill_from_hex(text, set.words, "done"));
  return set;
}

tovik::Result<StoryFlags> StoryFlags::from_hex(std::string_view text) {
  StoryFlags set;
  TRY_VOID(fill_from_hex(text, set.words, "flag"));
  return set;
}

tovik::Status json_read(const tovik_json::Value& value, QuestsDone& out) { return read_set(value, out); }
tovik::Status json_read(const tovik_json::Value& value, StoryFlags& out) { return read_set(value, out); }

}  // namespace tovik_protocol::gameplay
