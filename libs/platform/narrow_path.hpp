#pragma once

#include <filesystem>
#include <string>

namespace tovik::platform {

// A path as the program's narrow strings carry it (arguments, environment
// entries, names compared with text): its bytes as they are on Linux, where
// a path need not be text; UTF-8 on Windows, where a path is UTF-16 (an
// unpaired surrogate becomes U+FFFD).
std::string narrow_path(const std::filesystem::path& path);

}  // namespace tovik::platform
