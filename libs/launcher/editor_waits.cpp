#include <variant>

#include "launcher/launcher.hpp"
#include "launcher/words.hpp"

namespace tovik_launcher {

// The reasons follow the order of the gate, so the first thing that stands
// in the way is the one the player reads.
std::optional<std::string> Launcher::editor_waits_for() const {
  if (can_open_editor()) return std::nullopt;
  if (!playable(update)) return text("launcher.launcher.editor_waits_update");
  if (!running.has_game()) return text("launcher.launcher.editor_waits_game");
  if (std::holds_alternative<editor_state::Idle>(editor) || std::holds_alternative<editor_state::Closed>(editor) ||
      std::holds_alternative<editor_state::Failed>(editor)) {
    return text("launcher.launcher.editor_waits_account");
  }
  if (std::holds_alternative<editor_state::Open>(editor)) return text("launcher.launcher.editor_waits_open");
  return text("launcher.launcher.editor_waits_starting");
}

}  // namespace tovik_launcher
