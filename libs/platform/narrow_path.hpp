#pragma once

// Paths and the program's narrow text, both ways. The program's text is
// UTF-8 (files, arguments and environment as this layer hands them over,
// messages); a path is bytes on Linux and UTF-16 on Windows, where the
// standard library's own narrow conversions use the local code page and
// change every letter outside ASCII. Text that may hold such letters crosses
// over here and nowhere else.

#include <filesystem>
#include <string>
#include <string_view>

namespace tovik::platform {

// A path as the program's narrow strings carry it (arguments, environment
// entries, names compared with text): its bytes as they are on Linux, where
// a path need not be text; UTF-8 on Windows, where a path is UTF-16 (an
// unpaired surrogate becomes U+FFFD).
std::string narrow_path(const std::filesystem::path& path);

// The path as a message shows it: narrow_path, with every byte that is not
// part of UTF-8 (only Linux has such paths) replaced by U+FFFD.
std::string shown_path(const std::filesystem::path& path);

// The path that `text` names: its bytes as they are on Linux; on Windows
// `text` read as UTF-8, each byte that is not part of UTF-8 read as U+FFFD.
std::filesystem::path path_from_text(std::string_view text);

}  // namespace tovik::platform
