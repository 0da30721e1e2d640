#pragma once

// The marker files that the running game leaves in its crash folder for the
// launcher: it has drawn a frame, or it wants its files repaired.

#include <cstdint>
#include <filesystem>

namespace tovik_update::crash {

// Whether the game's `drawing` marker holds a time of at least `since_ms`.
// Any problem with the marker reads as no.
bool drawing_since(const std::filesystem::path& crash_folder, std::uint64_t since_ms);

// Whether `repair-wanted` exists as a regular file.
bool repair_wanted(const std::filesystem::path& crash_folder);

// Removes `repair-wanted`; never fails.
void repaired(const std::filesystem::path& crash_folder);

}  // namespace tovik_update::crash
