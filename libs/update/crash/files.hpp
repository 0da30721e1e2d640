#pragma once

// The small file helpers that the whole crash folder shares: a capped reader,
// a replace-by-rename writer, the wall clock in milliseconds and the listing
// of crash reports.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tovik_update::crash {

// The whole file when it holds at most `limit` bytes. A longer file fails with
// an I/O error "{path} is over {limit} bytes"; open and read failures are the
// system's own errors.
tovik::Result<std::string> read_small(const std::filesystem::path& path, std::uint64_t limit);

// Replaces `path` by `bytes` through a sibling temporary with the extension
// "part" and a rename. Nothing is flushed: the crash folder is bookkeeping the
// next start can rebuild, not something worth a disk sync.
tovik::Status put(const std::filesystem::path& path, std::string_view bytes);

// Whole milliseconds since the Unix epoch by the system clock; 0 before it.
std::uint64_t now_ms();

// Whole milliseconds since the Unix epoch of `time`, fractions dropped;
// nothing for a time before the epoch.
std::optional<std::uint64_t> epoch_ms(std::chrono::system_clock::time_point time);

// An unsigned 64-bit decimal number: digits only (leading zeros allowed) with
// one optional leading "+". The rule of crash file names and of the drawing
// marker.
std::optional<std::uint64_t> decimal_u64(std::string_view text);

// The number of a crash report file name "crash-<n>.json", if it is one.
std::optional<std::uint64_t> report_number(std::string_view file_name);

// The crash report files of `folder` by ascending number (equal numbers
// written differently by path). Unreadable folders and entries are passed
// over; a missing folder gives an empty list.
std::vector<std::filesystem::path> files(const std::filesystem::path& folder);

}  // namespace tovik_update::crash
