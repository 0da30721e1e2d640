#pragma once

#include <filesystem>

#include "base/error.hpp"

namespace tovik::platform {

// The absolute path of the running program's own executable.
Result<std::filesystem::path> executable_path();

}  // namespace tovik::platform
