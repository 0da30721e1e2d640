#pragma once

// The history of closed game sessions, "sessions.jsonl": one compact JSON
// record a line, oldest first, waiting for the crash-report sender.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "json/value.hpp"
#include "update/crash/session.hpp"

namespace tovik_update::crash {

// The most records the history keeps.
inline constexpr std::size_t history_records = 1000;
// The largest history file that is read, and so the largest one written.
inline constexpr std::size_t history_bytes = 1024000;
// Longer lines are passed over when reading.
inline constexpr std::size_t history_line_bytes = 1024;

// The records of the history that read as sessions, as they were read; a
// missing, unreadable or oversized file gives none.
std::vector<tovik_json::Value> sessions(const std::filesystem::path& crash_folder);

// Removes the history; a missing one is success.
tovik::Status clear_sessions(const std::filesystem::path& crash_folder);

// Closes `session`: appends its record (ending the way `kind` says, at
// `ended_ms` but never before it started) to the history, then removes
// "session.json".
tovik::Status end(const std::filesystem::path& crash_folder, const Session& session, std::string_view kind,
                  std::uint64_t ended_ms);

}  // namespace tovik_update::crash
