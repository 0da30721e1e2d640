#pragma once

// The shell reads three small JSON files and needs only a few top-level
// members of each, so it carries this small reader of its own instead of a
// document tree: it checks the whole text and keeps the top level only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tovik_launcher_choice {

// A member's value as far as the shell cares: a string, a non-negative
// integer written without fraction or exponent that fits 64 bits, or anything
// else (std::monostate).
using JsonValue = std::variant<std::monostate, std::string, std::uint64_t>;

// The members of a top-level object in text order; a top-level value that is
// not an object has none.
using JsonMembers = std::vector<std::pair<std::string, JsonValue>>;

// Nothing unless `text` holds exactly one JSON value, with nothing but JSON
// white space around it, nested at most 127 levels deep.
std::optional<JsonMembers> peek_json(std::string_view text);

// The value of the member named `key`; when the name repeats, the last one
// counts.
const JsonValue* find_member(const JsonMembers& members, std::string_view key);

}  // namespace tovik_launcher_choice
