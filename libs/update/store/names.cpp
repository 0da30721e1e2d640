#include "update/store/names.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/hex.hpp"
#include "base/utf8.hpp"

namespace tovik_update {
namespace {

constexpr std::size_t max_name_bytes = 64;
constexpr std::size_t max_path_bytes = 256;

bool name_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool windows_device(std::string_view name) {
  std::string stem(name.substr(0, name.find('.')));
  if (stem.empty()) return false;
  std::ranges::transform(stem, stem.begin(), upper);
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' &&
         stem[3] <= '9';
}

bool plain_name(std::string_view name) {
  if (name.empty() || name.size() > max_name_bytes) return false;
  if (!std::ranges::all_of(name, name_byte)) return false;
  if (name.front() == '.' || name.back() == '.') return false;
  return !windows_device(name);
}

bool plain_path(std::string_view path) {
  if (path.size() > max_path_bytes) return false;
  for (;;) {
    const std::size_t slash = path.find('/');
    std::string piece(path.substr(0, slash));
    std::ranges::replace(piece, '+', '_');
    if (!plain_name(piece)) return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    std::size_t length = 1;
    const std::optional<char32_t> c = tovik::utf8::decode(text, length);
    if (!c) {
      out += "\xEF\xBF\xBD";  // U+FFFD
    } else if (*c == '"' || *c == '\\') {
      out += '\\';
      out += static_cast<char>(*c);
    } else if (*c == '\t') {
      out += "\\t";
    } else if (*c == '\r') {
      out += "\\r";
    } else if (*c == '\n') {
      out += "\\n";
    } else if (*c < 0x20 || (*c >= 0x7f && *c <= 0x9f)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(*c));
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  out += '"';
  return out;
}

std::string hex(std::span<const unsigned char> bytes) {
  return tovik::hex::encode(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
}

}  // namespace tovik_update
