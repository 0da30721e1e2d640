#include "launcher/install/work.hpp"

#include <utility>

namespace tovik_launcher::install {

// Not built yet: installing a build. The worker ends with Failed so that
// the player sees why no build arrives.
void fetch(folder::Folder, folder::Running, tovik_json::Value, tovik::Sender<Event> events, Context) {
  events.send(Failed{"installing a new build is not available in this launcher yet"});
}

// Not built yet: repairing a build.
void repair(folder::Folder, folder::Running, tovik::Sender<Event> events, Context) {
  events.send(Failed{"repairing the game is not available in this launcher yet"});
}

// Not built yet: bringing the folder in step with a downloaded build; the
// folder is used as it is.
FollowedAtStart follow_at_start(folder::Folder folder, const folder::Running&) {
  return FollowedAtStart{std::move(folder), std::nullopt};
}

}  // namespace tovik_launcher::install
