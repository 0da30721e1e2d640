/*
 * Implements member lookup on the document tree and the texts that error messages use for values.
 * describe picks a wording by the value's type and hands strings to quote and doubles to
 * float_text. quote decodes its input one character at a time and consults a sorted table of
 * ranges to decide what to escape. float_text rearranges the digits of scientific notation into
 * plain decimal form.
 */
#include "json/value.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "base/decimal.hpp"
#include "base/utf8.hpp"

namespace tovik_json {

namespace {

struct Range {
  char32_t low;
  char32_t high;
};

// The ranges must be in ascending order and must not overlap, because shown_escaped finds them by
// binary search.
constexpr Range escaped_ranges[] = {
#include "json/escaped_ranges.inc"
};

constexpr char32_t replacement_character = 0xFFFD;

// Finds the first range that starts after c; only the one before it can contain c. With ranges
// 10-20 and 30-40, 25 lands on the second, and the first ends at 20, so the answer is false.
bool shown_escaped(char32_t c) {
  const Range* end = std::end(escaped_ranges);
  const Range* r = std::upper_bound(std::begin(escaped_ranges), end, c,
                                    [](char32_t v, const Range& range) { return v < range.low; });
  return r != std::begin(escaped_ranges) && c <= (r - 1)->high;
}

}  // namespace

const Value* Value::find(std::string_view name) const {
  // object() is null for a value of another type, so lookup on those gives nullptr. A pointer
  // found here points into the tree and is good only while the member list stays unchanged.
  const Object* members = object();
  if (members == nullptr) return nullptr;
  for (const Member& m : *members) {
    if (m.name == name) return &m.value;
  }
  return nullptr;
}

const Value* Value::find_last(std::string_view name) const {
  const Object* members = object();
  if (members == nullptr) return nullptr;
  for (auto m = members->rbegin(); m != members->rend(); ++m) {
    if (m->name == name) return &m->value;
  }
  return nullptr;
}

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  while (!text.empty()) {
    std::size_t length = 0;
    std::optional<char32_t> c = tovik::utf8::decode(text, length);
    // decode must set length to at least one byte on failure too, or the loop would not advance.
    if (!c) {
      tovik::utf8::append(out, replacement_character);
      text.remove_prefix(length);
      continue;
    }
    switch (*c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case 0:
        out += "\\0";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (shown_escaped(*c)) {
          fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(*c));
        } else {
          out.append(text.substr(0, length));
        }
    }
    text.remove_prefix(length);
  }
  out += '"';
  return out;
}

std::string float_text(double x) {
  // These have no exponent part, which the code below relies on finding.
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  // The shortest digits that read back the same, laid out without exponent:
  // 1.8446744073709552e+19 becomes 18446744073709552000.
  std::array<char, 64> buffer;
  auto end =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), x, std::chars_format::scientific).ptr;
  std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
  std::string out;
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  // to_chars always writes the exponent's sign.
  const int magnitude = static_cast<int>(tovik::parse_decimal<unsigned>(text.substr(e + 2)).value_or(0));
  // The leading digit stands at 10^exponent, so exponent + 1 digits come before the decimal point.
  const int exponent = text[e + 1] == '-' ? -magnitude : magnitude;
  // The decimal point goes after digit number `point`.
  int point = exponent + 1;
  // 0.001 is written as 1e-03: digits "1", point -2, so two zeros go between "0." and the digit.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // 1e20 has the single digit "1" and point 21, so 20 zeros follow. 15 has digits "15" and point
    // 2, so none do.
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    out += ".0";
  } else {
    // 12.5 is written as 1.25e+01: digits "125" and point 2 give "12", ".", "5".
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::string describe(const Value& value) {
  // Each accessor is dereferenced only in the case of its own type, where it cannot be null.
  switch (value.type()) {
    case Type::null:
      return "null";
    case Type::boolean:
      return *value.boolean() ? "boolean `true`" : "boolean `false`";
    case Type::u64:
      return fmt::format("integer `{}`", *value.u64());
    case Type::i64:
      return fmt::format("integer `{}`", *value.i64());
    case Type::f64:
      return fmt::format("floating point `{}`", float_text(*value.f64()));
    case Type::string:
      return "string " + quote(*value.string());
    case Type::array:
      return "sequence";
    case Type::object:
      return "map";
  }
  // Reached only when type() matches no enumerator, as for a variant left valueless by an
  // exception.
  return "null";
}

}  // namespace tovik_json
