#pragma once

// The system's errors that name what failed, as Windows words them.

#include <filesystem>

#include "base/error.hpp"

namespace tovik::platform::win32 {

// The system's error for `code` as system_error gives it, but with `name`
// in the system's place for a name ("%1 is not a valid Win32 application.",
// "Bad EXE format for %1." under Wine), so that the words read whole. Words
// with any other place than a plain %1 are given without their places, as
// system_error gives them: nothing is read for a place this fills none of.
Error system_error_naming(int code, const std::filesystem::path& name);

}  // namespace tovik::platform::win32
