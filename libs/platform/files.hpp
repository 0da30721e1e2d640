#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "base/error.hpp"

namespace tovik::platform {

// Reads at most `max_bytes` bytes from the front of a file. Callers that cap a
// file at N bytes ask for N + 1 and refuse a longer answer, so an oversized
// file never takes more memory than its cap. Errors are the system's own.
Result<std::string> read_prefix(const std::filesystem::path& path, std::size_t max_bytes);

// Writes `bytes` to `path` directly, creating or truncating it (mode 0644).
// For small marker files whose loss is harmless; durable files are written
// atomically instead.
Status write_plain(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tovik::platform
