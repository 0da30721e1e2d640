#pragma once

// The game's crash reports: "crash-<n>.json" files of the crash folder, each
// one JSON value (normally an object) of at most 262144 bytes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "json/value.hpp"

namespace tovik_update::crash {

// The largest report the launcher reads or stores, in bytes of compact JSON.
inline constexpr std::size_t report_limit = 262144;

// One report, in canonical form (see crash_json.hpp). A file over the limit
// fails with read_small's error; a file that is not one JSON value with
// "{path} is not JSON" over the parser's error.
tovik::Result<tovik_json::Value> read(const std::filesystem::path& path);

// The report with the highest number whose "time_ms" is at least `since_ms`;
// unreadable reports are passed over.
std::optional<tovik_json::Value> newest_since(const std::filesystem::path& folder, std::uint64_t since_ms);

// The report as compact JSON of at most report_limit bytes. An oversized
// object loses its oldest "log" entries, then its oldest "journal" entries,
// then the end of its "backtrace" and of its "message"; what still does not
// fit becomes {"kind":<kind>,"trimmed":true}. The report keeps the changes.
std::string fit(tovik_json::Value& report);

// Stores `report` as a new "crash-<n>.json", n being its "time_ms" (or now)
// raised past the names already taken, and keeps at most 10 reports in the
// folder. Returns the new file's path.
tovik::Result<std::filesystem::path> write(const std::filesystem::path& folder, tovik_json::Object report);

}  // namespace tovik_update::crash
