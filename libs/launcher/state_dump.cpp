/*
 * Turns a Launcher into the one JSON object that the test drivers read. state_dump copies what it
 * needs out of the launcher into a plain StateDump, asking the launcher's own methods for the
 * derived answers, and to_json then writes that struct through the member table returned by
 * json(). The launcher is only read, and the process id comes from the caller.
 */
#include "launcher/state_dump.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.hpp"
#include "launcher/launcher.hpp"

namespace tovik_launcher {
namespace {

// launcher-state.json as the window test drivers parse it. Its members stay
// in alphabetical order; the states are their text forms.
struct StateDump {
  std::string account;
  std::string build;
  bool can_open_editor = false;
  bool can_play = false;
  std::string editor;
  std::optional<std::uint32_t> editor_pid;  // null while no editor runs
  bool from_pack = false;
  bool has_game = false;
  std::uint32_t pid = 0;
  bool shows_editor = false;
  std::string status;
  std::string update;

  // Pairs each JSON name with its field. A new field has to be added in three places: the struct,
  // this table and the initializer in state_dump.
  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record(
        "StateDump", required("account", &StateDump::account), required("build", &StateDump::build),
        required("can_open_editor", &StateDump::can_open_editor), required("can_play", &StateDump::can_play),
        required("editor", &StateDump::editor), optional("editor_pid", &StateDump::editor_pid),
        required("from_pack", &StateDump::from_pack), required("has_game", &StateDump::has_game),
        required("pid", &StateDump::pid), required("shows_editor", &StateDump::shows_editor),
        required("status", &StateDump::status), required("update", &StateDump::update));
  }
};

}  // namespace

std::string state_dump(const Launcher& launcher, std::uint32_t pid) {
  // Designated initializers must follow the order of the declarations, so moving a field in
  // StateDump means moving its line here too.
  return tovik_json::to_json(StateDump{
      .account = to_text(launcher.account),
      .build = launcher.running.manifest.build,
      .can_open_editor = launcher.can_open_editor(),
      .can_play = launcher.can_play(),
      .editor = to_text(launcher.editor),
      .editor_pid = launcher.editor_pid,
      .from_pack = launcher.running.downloaded,
      .has_game = launcher.running.has_game(),
      .pid = pid,
      .shows_editor = launcher.editor_channel.has_value(),
      .status = launcher.status(),
      .update = to_text(launcher.update),
  });
}

}  // namespace tovik_launcher
