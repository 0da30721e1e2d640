/*
 * Converts between paths and text byte for byte, since POSIX paths are already narrow strings.
 */
#include "platform/narrow_path.hpp"

namespace tovik::platform {

std::string narrow_path(const std::filesystem::path& path) { return path.native(); }

std::filesystem::path path_from_text(std::string_view text) {
  return std::filesystem::path(std::string(text));
}

}  // namespace tovik::platform
