#pragma once

// Whether the downloaded window build named by game/current.json may run.
// Three guards keep a broken or outdated build away from the player: the
// rollback floor, the refused list game/refused and the start counter
// game/attempts. Every read problem means "no", every write problem is
// ignored, and nothing here reports anything.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik_launcher_choice {

struct Choice {
  std::string build;
  std::filesystem::path pack;
  std::optional<std::filesystem::path> library;

  bool operator==(const Choice&) const = default;
};

// `text` as a path below some folder: non-empty, both "/" and "\" separate,
// no drive or share prefix, no root, no leading "." and no "..", the same on
// every platform since the launcher folder's files are shared with Windows.
// The result is the components joined again, with repeated separators and
// inner "." dropped.
std::optional<std::filesystem::path> plain_relative(std::string_view text);

// The downloaded build to start, newer than `floor`, or nothing. The build
// must be a plain name (tovik_update::plain_name), so that it stays one
// folder below game/builds. Counts the
// start in game/attempts when it returns a choice, and refuses a build that
// has been started three times without the window settling.
std::optional<Choice> choose(const std::filesystem::path& game, std::uint64_t floor);

// Adds `build` to game/refused and forgets it as current. Never fails.
void refuse(const std::filesystem::path& game, std::string_view build);

// The refused build names, from the head of game/refused
// (folder::max_small_file_bytes).
std::vector<std::string> refused(const std::filesystem::path& game);

}  // namespace tovik_launcher_choice
