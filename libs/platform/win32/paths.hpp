#pragma once

// Paths as the system's wide calls take them.

#include <filesystem>
#include <string>

namespace tovik::platform::win32 {

// The UTF-16 path for a system call: with the \\?\ prefix (\\?\UNC\ for a
// share) when it is longer than the classic limit of 260 characters, which
// the calls otherwise refuse. A relative path is made absolute first, as the
// prefix takes only absolute ones.
std::wstring system_path(const std::filesystem::path& path);

}  // namespace tovik::platform::win32
