/*
 * Judges names from their bytes alone, without touching the disk: plain_path cuts a path at each
 * '/' and hands the pieces to plain_name, which asks windows_device last.
 */
#include "update/store/names.hpp"

#include <algorithm>

#include "base/hex.hpp"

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
  // Without a dot, find gives npos and substr keeps the whole name; "nul.tar.gz" gives "nul".
  std::string stem(name.substr(0, name.find('.')));
  if (stem.empty()) return false;
  std::ranges::transform(stem, stem.begin(), upper);
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  // The length test comes first so that stem[3] exists; "COM10" has five bytes and passes as an
  // ordinary name.
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' &&
         stem[3] <= '9';
}

bool plain_name(std::string_view name) {
  if (name.empty() || name.size() > max_name_bytes) return false;
  if (!std::ranges::all_of(name, name_byte)) return false;
  // This also rules out "." and "..", so no piece of a path can climb.
  if (name.front() == '.' || name.back() == '.') return false;
  return !windows_device(name);
}

bool plain_path(std::string_view path) {
  if (path.size() > max_path_bytes) return false;
  for (;;) {
    const std::size_t slash = path.find('/');
    std::string piece(path.substr(0, slash));
    // Changes only the copy: "libc++.so" is checked as "libc__.so".
    std::ranges::replace(piece, '+', '_');
    if (!plain_name(piece)) return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

std::string hex(std::span<const unsigned char> bytes) {
  return tovik::hex::encode(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
}

}  // namespace tovik_update
