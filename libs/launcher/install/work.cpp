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

}  // namespace tovik_launcher::install
