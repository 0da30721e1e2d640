/*
 * Makes a path printable by passing narrow_path's bytes through utf8::lossy.
 */
#include "platform/narrow_path.hpp"

#include "base/utf8.hpp"

namespace tovik::platform {

std::string shown_path(const std::filesystem::path& path) { return utf8::lossy(narrow_path(path)); }

}  // namespace tovik::platform
