#include "update/crash/session_markers.hpp"

#include <system_error>

#include "base/utf8.hpp"
#include "update/crash/files.hpp"

namespace tovik_update::crash {

namespace fs = std::filesystem;

bool drawing_since(const fs::path& crash_folder, std::uint64_t since_ms) {
  // Milliseconds since the epoch take at most 20 digits.
  constexpr std::size_t max_drawing_marker_bytes = 32;
  const auto bytes = read_small(crash_folder / "drawing", max_drawing_marker_bytes);
  if (!bytes || !tovik::utf8::valid(*bytes)) return false;
  const auto time = decimal_u64(tovik::utf8::trim(*bytes));
  return time && *time >= since_ms;
}

bool repair_wanted(const fs::path& crash_folder) {
  std::error_code error;
  return fs::is_regular_file(crash_folder / "repair-wanted", error);
}

void repaired(const fs::path& crash_folder) {
  // Only a file is removed: a folder of that name is not the game's marker.
  const fs::path marker = crash_folder / "repair-wanted";
  std::error_code ignored;
  if (!fs::is_directory(fs::symlink_status(marker, ignored))) fs::remove(marker, ignored);
}

}  // namespace tovik_update::crash
