#pragma once

// The small pieces every installer leans on: the install lock, the planner
// that turns the portal's latest.json into one decision, the start-up tidy,
// the settle that clears the shell's start counter, and the pruning of build
// folders.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.hpp"
#include "json/value.hpp"
#include "launcher/folder/folder.hpp"
#include "platform/lock.hpp"
#include "update/store/manifest.hpp"

namespace tovik_launcher::install {

inline constexpr std::string_view lock_held_message =
    "another launcher window is updating this game: close it, or wait for it";

// Takes game/install.lock (creating game/ and the file when missing, never
// truncating it) without waiting. Held by another open file, in this process
// or another: lock_held_message. The lock lasts until the result is dropped.
tovik::Result<tovik::platform::FileLock> exclusive(const folder::Folder& folder);

struct Nothing {
  bool operator==(const Nothing&) const = default;
};
struct Fetch {
  std::string build;
  bool operator==(const Fetch&) const = default;
};
struct NewLauncher {
  std::string address;  // where the player gets the launcher
  bool operator==(const NewLauncher&) const = default;
};
struct Refused {
  std::string build;
  bool operator==(const Refused&) const = default;
};
using Plan = std::variant<Nothing, Fetch, NewLauncher, Refused>;

// The decision for `latest`; never fails (a malformed document plans
// Nothing or its nearest rule; an unreadable game/refused counts as empty).
Plan plan(const tovik_json::Value& latest, const folder::Folder& folder, const folder::Running& running);

// Whether game/refused names `build`, as the system compares folder names
// (the build becomes one).
bool refused(const folder::Folder& folder, std::string_view build);

// Removes downloaded state older than the folder's own running build: with
// the bundled build running and no game/current.json of at least its
// version, deletes current.json and every pack, store file and build
// folder. Skipped when another window holds the install lock. Reports
// nothing.
void tidy(const folder::Folder& folder, const folder::Running& running);

// Deletes game/attempts; every error is ignored.
void settled(const folder::Folder& folder);

// Removes every entry of `builds` that is not the build of a kept manifest
// (as a folder with everything under it); plain files stay. Errors ignored.
void collect_builds(const std::filesystem::path& builds, std::span<const tovik_update::Manifest> kept);

}  // namespace tovik_launcher::install
