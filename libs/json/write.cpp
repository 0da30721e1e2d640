/*
 * Turns a document tree, or single values, into JSON text appended to the caller's string. Compact
 * and indented output share one recursive function, write_value, which tells them apart by the
 * sign of its indent argument. It passes scalars and member names to the same public writers that
 * callers can use directly. Nothing already in the output string is changed.
 */
#include "json/write.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "base/hex.hpp"

namespace tovik_json {

namespace {

// A negative indent means compact output and is handed down as -1; otherwise it is the nesting
// level of this value, at two spaces a level. The function calls itself once for each level of
// nesting, so stack use grows with the depth of the tree.
void write_value(std::string& out, const Value& value, int indent) {
  auto newline = [&](int level) {
    out += '\n';
    out.append(static_cast<std::size_t>(level) * 2, ' ');
  };
  switch (value.type()) {
    case Type::null:
      write_null(out);
      return;
    case Type::boolean:
      write_bool(out, *value.boolean());
      return;
    case Type::u64:
      write_u64(out, *value.u64());
      return;
    case Type::i64:
      write_i64(out, *value.i64());
      return;
    case Type::f64:
      write_f64(out, *value.f64());
      return;
    case Type::string:
      write_string(out, *value.string());
      return;
    case Type::array: {
      const Array& items = *value.array();
      out += '[';
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ',';
        if (indent >= 0) newline(indent + 1);
        write_value(out, items[i], indent >= 0 ? indent + 1 : -1);
      }
      // The closing bracket goes on its own line at the container's level, one less than its
      // items. An empty array skips this and stays [].
      if (indent >= 0 && !items.empty()) newline(indent);
      out += ']';
      return;
    }
    case Type::object: {
      const Object& members = *value.object();
      out += '{';
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) out += ',';
        if (indent >= 0) newline(indent + 1);
        write_string(out, members[i].name);
        // The colon is written here and not through write_key, which has no form with a space.
        out += indent >= 0 ? ": " : ":";
        write_value(out, members[i].value, indent >= 0 ? indent + 1 : -1);
      }
      if (indent >= 0 && !members.empty()) newline(indent);
      out += '}';
      return;
    }
  }
}

}  // namespace

void write_string(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  // Start of the bytes not yet copied. Unescaped stretches are appended in one go: for a"b, the
  // quotation mark at index 1 flushes "a" and moves run to 2, and the append after the loop adds
  // "b".
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // As a signed char, a byte of 0x80 or more would be negative and pass for a control character,
    // which would break up UTF-8 sequences.
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += "\\u00";
        out += tovik::hex::lower_digits[c >> 4];
        out += tovik::hex::lower_digits[c & 15];
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

void write_u64(std::string& out, std::uint64_t n) {
  // Room for the longest value, 20 digits, so the result of to_chars is not checked for an error.
  std::array<char, 24> buffer;
  auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), n).ptr;
  out.append(buffer.data(), end);
}

void write_i64(std::string& out, std::int64_t n) {
  std::array<char, 24> buffer;
  auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), n).ptr;
  out.append(buffer.data(), end);
}

void write_bool(std::string& out, bool b) { out += b ? "true" : "false"; }

void write_null(std::string& out) { out += "null"; }

void write_f64(std::string& out, double x) {
  // JSON has no form for these.
  if (!std::isfinite(x)) {
    write_null(out);
    return;
  }
  // The longest shortest-form double, such as -2.2250738585072014e-308, takes 24 characters.
  std::array<char, 32> buffer;
  auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x).ptr;
  std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
  out += text;
  // 1.0 comes out of to_chars as "1" and would be read back as an integer. A text with an
  // exponent, such as 1e+20, already reads as a double and is left alone.
  if (text.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

void write_key(std::string& out, std::string_view name) {
  write_string(out, name);
  out += ':';
}

void write(std::string& out, const Value& value) { write_value(out, value, -1); }

std::string to_string(const Value& value) {
  std::string out;
  write(out, value);
  return out;
}

void write_pretty(std::string& out, const Value& value) { write_value(out, value, 0); }

}  // namespace tovik_json
