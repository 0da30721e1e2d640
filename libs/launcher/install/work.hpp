#pragma once

// The installer's long jobs, each run on its own worker thread with copies
// of what it needs, reporting only through its events. They hold the
// install lock while they work.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.hpp"
#include "json/value.hpp"
#include "launcher/context.hpp"
#include "launcher/folder/folder.hpp"
#include "launcher/install/event.hpp"
#include "update/store/manifest.hpp"

namespace tovik_launcher::install {

// Verifies the build that `latest` offers against the folder's signers,
// brings its files into the store, lays it out, makes it current for the
// shell and reports Installed, or Paused or Failed. The build the window runs
// from is never laid out again under it: when `latest` offers the running
// downloaded build itself (its game client went missing), this is the
// repair of that build instead, and reports the repair's events.
void fetch(folder::Folder folder, folder::Running running, tovik_json::Value latest,
           tovik::Sender<Event> events, Context context);

// Checks every file of the running downloaded build and puts back the
// damaged ones; reports Checked and Progress, then Repaired or Failed.
void repair(folder::Folder folder, folder::Running running, tovik::Sender<Event> events, Context context);

// game/crashes/repair-wanted is a file: the game client asks for a repair.
bool repair_wanted(const folder::Folder& folder);

struct Followed {
  std::vector<std::string> changed;  // launcher.json keys whose value changed, then the trust files placed
  bool shell = false;                // the build brought a newer shell, and it was placed
};

// Brings the launcher folder in step with the laid-out build in `build`:
// the realm and portal addresses of its launcher/folder.json, its trust
// files and, when it needs a newer shell, the shell's files. The caller
// holds the install lock.
tovik::Result<Followed> follow(const folder::Folder& folder, const std::filesystem::path& build,
                               const tovik_update::Manifest& manifest);

// How the follow moves a file over another. Renaming over a running
// program works here, so the rename-aside that a running shell needs
// elsewhere is reached only through a rename that fails on purpose.
using Rename =
    std::function<tovik::Status(const std::filesystem::path& from, const std::filesystem::path& to)>;

// follow, moving files with `rename`.
tovik::Result<Followed> follow(const folder::Folder& folder, const std::filesystem::path& build,
                               const tovik_update::Manifest& manifest, const Rename& rename);

struct FollowedAtStart {
  folder::Folder folder;              // the folder to use from now on
  std::optional<std::string> notice;  // for the player, when the follow could not be done
};

// Brings the launcher folder in step with a running downloaded build, on
// the interface thread during start-up.
FollowedAtStart follow_at_start(folder::Folder folder, const folder::Running& running);

}  // namespace tovik_launcher::install
