#pragma once

// What the launcher reads of a running or ended editor: the marker naming
// the world it opened, and its error log, kept small and searched for the
// line to show when it ends.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "launcher/editor/channel.hpp"

namespace tovik_launcher::editor {

// The marker is a path; more than this is not one.
inline constexpr std::size_t max_marker_bytes = 4096;
// The log is cut back while the editor runs once it passes this size...
inline constexpr std::uint64_t max_error_log_bytes = 1'048'576;
// ...to at most its last this many bytes, from a line start.
inline constexpr std::uint64_t kept_error_log_bytes = 65'536;
// When the editor ends, its last line worth showing is looked for here.
inline constexpr std::uint64_t error_tail_bytes = 4096;
// A shown line longer than this many characters is cut.
inline constexpr std::size_t max_error_line_chars = 300;

// What the editor has open, by its marker: the map checkout when it is the
// channel's world, "<map>, on the world <name>" for another world of the
// checkout, else the marker's path. None without a usable marker.
std::optional<std::string> opened_line(const Channel& channel, const std::filesystem::path& marker);

// Cuts the log back to its last kept_error_log_bytes (from the first line
// start among them) when it is larger than `limit_bytes`; true when it cut.
tovik::Result<bool> trim_errors(const std::filesystem::path& log, std::uint64_t limit_bytes);

// The line of the log's tail to show the developer: the last "Error: " line
// with its innermost cause, else the last line; none for an empty or
// unreadable log.
std::optional<std::string> last_error_line(const std::filesystem::path& log);

// "exit code: 3", or in hexadecimal "exit code: 0xc0000005" when the high
// bit is set, as Windows shows such codes.
std::string exit_status(std::uint32_t code);

}  // namespace tovik_launcher::editor
