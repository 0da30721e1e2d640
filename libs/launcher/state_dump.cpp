#include "launcher/state_dump.hpp"

#include "json/write.hpp"
#include "launcher/launcher.hpp"

namespace tovik_launcher {

std::string state_dump(const Launcher& launcher, std::uint32_t pid) {
  const bool has_game = launcher.running.has_game();
  const bool shows_editor = launcher.editor_channel.has_value();

  // Written member by member in the file's (alphabetical) order.
  std::string out = "{";
  const auto key = [&out](std::string_view name) {
    if (out.size() > 1) out += ',';
    tovik_json::write_key(out, name);
  };
  key("account");
  tovik_json::write_string(out, to_text(launcher.account));
  key("build");
  tovik_json::write_string(out, launcher.running.manifest.build);
  key("can_open_editor");
  tovik_json::write_bool(out, launcher.can_open_editor());
  key("can_play");
  tovik_json::write_bool(out, launcher.can_play());
  key("editor");
  tovik_json::write_string(out, to_text(launcher.editor));
  key("editor_pid");
  if (launcher.editor_pid) {
    tovik_json::write_u64(out, *launcher.editor_pid);
  } else {
    tovik_json::write_null(out);
  }
  key("from_pack");
  tovik_json::write_bool(out, launcher.running.downloaded);
  key("has_game");
  tovik_json::write_bool(out, has_game);
  key("pid");
  tovik_json::write_u64(out, pid);
  key("shows_editor");
  tovik_json::write_bool(out, shows_editor);
  key("status");
  tovik_json::write_string(out, launcher.status());
  key("update");
  tovik_json::write_string(out, to_text(launcher.update));
  out += '}';
  return out;
}

}  // namespace tovik_launcher
