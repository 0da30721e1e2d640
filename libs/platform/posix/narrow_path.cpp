#include "platform/narrow_path.hpp"

namespace tovik::platform {

std::string narrow_path(const std::filesystem::path& path) { return path.native(); }

}  // namespace tovik::platform
