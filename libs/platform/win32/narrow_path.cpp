#include "platform/narrow_path.hpp"

#include "platform/win32/utf16.hpp"

namespace tovik::platform {

std::string narrow_path(const std::filesystem::path& path) { return win32::to_utf8(path.native()); }

}  // namespace tovik::platform
