#include "launcher/install/work.hpp"

#include <utility>

namespace tovik_launcher::install {

// Not built yet: bringing the folder in step with a downloaded build; the
// folder is used as it is.
FollowedAtStart follow_at_start(folder::Folder folder, const folder::Running&) {
  return FollowedAtStart{std::move(folder), std::nullopt};
}

}  // namespace tovik_launcher::install
