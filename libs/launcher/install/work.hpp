#pragma once

// The installer's long jobs, each run on its own worker thread with copies
// of what it needs, reporting only through its events. They hold the
// install lock while they work.

#include <filesystem>
#include <optional>
#include <string>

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
  folder::Folder folder;
  bool shell_replaced = false;
};

// Brings the launcher folder in step with the laid-out build at `build`.
tovik::Result<Followed> follow(const folder::Folder& folder, const std::filesystem::path& build,
                               const tovik_update::Manifest& manifest);

struct FollowedAtStart {
  folder::Folder folder;              // the folder to use from now on
  std::optional<std::string> notice;  // for the player, when the follow could not be done
};

// Brings the launcher folder in step with a running downloaded build, on
// the interface thread during start-up.
FollowedAtStart follow_at_start(folder::Folder folder, const folder::Running& running);

}  // namespace tovik_launcher::install
