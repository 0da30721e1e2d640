#include "json/value.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace tovik_json {

namespace {

struct Range {
  char32_t low;
  char32_t high;
};

constexpr Range escaped_ranges[] = {
#include "json/escaped_ranges.inc"
};

bool shown_escaped(char32_t c) {
  const Range* end = std::end(escaped_ranges);
  const Range* r = std::upper_bound(std::begin(escaped_ranges), end, c,
                                    [](char32_t v, const Range& range) { return v < range.low; });
  return r != std::begin(escaped_ranges) && c <= (r - 1)->high;
}

}  // namespace

const Value* Value::find(std::string_view name) const {
  const Object* members = object();
  if (members == nullptr) return nullptr;
  for (const Member& m : *members) {
    if (m.name == name) return &m.value;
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
    if (!c) {
      // Texts come from the document tree and are valid; a stray byte is
      // shown by its value rather than dropped.
      fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<unsigned char>(text[0]));
      text.remove_prefix(1);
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
  int exponent = 0;
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
  // The decimal point goes after digit number `point`.
  int point = exponent + 1;
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    out += ".0";
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::string describe(const Value& value) {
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
  return "null";
}

}  // namespace tovik_json
