#pragma once

// The compact JSON writer: values are appended straight to a std::string, with
// no white space between tokens and no line end after the value.
//
// Strings (values and member names) escape a quotation mark and a backslash
// with a backslash; U+0008, U+0009, U+000A, U+000C and U+000D as \b \t \n \f
// \r; every other character below U+0020 as \u00XX with lower-case hex digits.
// Everything else, the solidus, U+007F and non-ASCII included, is written as
// its own UTF-8 bytes.

#include <cstdint>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace tovik_json {

void write_string(std::string& out, std::string_view text);
void write_u64(std::string& out, std::uint64_t n);
void write_i64(std::string& out, std::int64_t n);
void write_bool(std::string& out, bool b);
void write_null(std::string& out);
// The shortest form that reads back the same; ".0" is added to a whole number.
void write_f64(std::string& out, double x);
// A member name and its colon: "name":
void write_key(std::string& out, std::string_view name);

// A document tree, compact.
void write(std::string& out, const Value& value);
std::string to_string(const Value& value);

// A document tree with two-space indentation, a member's name followed by
// ": ", and no line end after the value; an empty array or object stays [] or {}.
void write_pretty(std::string& out, const Value& value);

}  // namespace tovik_json
