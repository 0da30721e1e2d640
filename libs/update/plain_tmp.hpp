/*
 * Decides whether a file name or a slash-separated relative path is spelled plainly: plain_path
 * splits the path and hands each piece to plain_name, which ends by asking windows_device.
 */
#pragma once
// Stand-in until the name rules land on main.
#include <string>
#include <string_view>
namespace tovik_update {
inline bool windows_device(std::string_view name) {
  // The cut is at the first dot, so "con.tar.gz" is tested as "CON" and refused.
  std::string stem(name.substr(0, name.find('.')));
  if (stem.empty()) return false;
  for (char& c : stem)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' &&
         stem[3] <= '9';
}
inline bool plain_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
          c == '-' || c == '_'))
      return false;
  }
  if (name.front() == '.' || name.back() == '.') return false;
  return !windows_device(name);
}
inline bool plain_path(std::string_view path) {
  if (path.size() > 256) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t end = path.find('/', start);
    std::string piece(
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    // Only the checked copy changes: "c++/a" passes as "c__/a" while the caller's path keeps its
    // "+". An empty piece, from "", "/a" or "a//b", fails in plain_name.
    for (char& c : piece)
      if (c == '+') c = '_';
    if (!plain_name(piece)) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}
}  // namespace tovik_update
