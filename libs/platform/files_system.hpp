#pragma once

// What the reads shared by every system (files.cpp) ask of the system's own
// files.cpp.

#include <cstddef>
#include <filesystem>
#include <string>

#include "base/error.hpp"

namespace tovik::platform::system {

// At most `want` bytes from the front of the file, never held up by a pipe
// in its place; the error is the system's own, without the path.
Result<std::string> read_front(const std::filesystem::path& path, std::size_t want);

// The system's codes for a file longer than a reader takes, and for a file
// that holds no text where text was wanted.
extern const int too_long_code;
extern const int not_text_code;

}  // namespace tovik::platform::system
