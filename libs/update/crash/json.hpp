#pragma once

// JSON values of the crash folder. Reports and session records are maps: a
// name given twice keeps its last value, and objects are written with their
// members in ascending byte order of their names, whatever order they were
// read in. Every value this module parses is brought into that form at once,
// so later look-ups and writes agree with each other.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "json/value.hpp"

namespace tovik_update::crash {

// `value` with every object, however deep, reduced to unique names (the last
// one wins) in ascending byte order.
tovik_json::Value canonical(tovik_json::Value value);

// One JSON text parsed into its canonical form.
tovik::Result<tovik_json::Value> parse_canonical(std::string_view text);

// The member `name` of a canonical object, added with null in its sorted
// place when missing.
tovik_json::Value& member_or_null(tovik_json::Object& object, std::string_view name);

// Sets `name` to `value` in a canonical object, keeping it canonical.
void set_member(tovik_json::Object& object, std::string_view name, tovik_json::Value value);

// The member `name` when it is an unsigned integer.
std::optional<std::uint64_t> u64_member(const tovik_json::Value& object, std::string_view name);

}  // namespace tovik_update::crash
