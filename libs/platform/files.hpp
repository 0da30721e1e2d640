#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "base/error.hpp"

namespace tovik::platform {

// What a capped read does with a file longer than its cap.
enum class Longer {
  fail,  // "{path} is over {max_bytes} bytes", a system I/O error with EFBIG
  cut,   // the first max_bytes bytes, for readers that look only at a file's head
};

// Reads a file of at most `max_bytes` bytes, never holding more than
// max_bytes + 1 of them, so an oversized file costs no more memory than its
// cap. When the file cannot be opened or read the error is the system's own
// (system I/O kind, with its errno) under "cannot read {path}".
Result<std::string> read_capped(const std::filesystem::path& path, std::size_t max_bytes,
                                Longer longer = Longer::fail);

// read_capped of a file that must hold UTF-8 text; a file that does not is
// "{path} is not UTF-8 text", a system I/O error with EILSEQ. With
// Longer::cut, a character cut in two by the cap makes the text invalid.
Result<std::string> read_text(const std::filesystem::path& path, std::size_t max_bytes,
                              Longer longer = Longer::fail);

// Transitional: the first max_bytes bytes with the system's error as it is.
// Callers move to read_capped; this goes when the last one has.
Result<std::string> read_prefix(const std::filesystem::path& path, std::size_t max_bytes);

// Writes `bytes` to `path` directly, creating or truncating it (mode 0644).
// For small marker files whose loss is harmless; durable files are written
// atomically instead.
Status write_plain(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tovik::platform
