#include "launcher/editor/start.hpp"

#include <system_error>

#include <fmt/format.h>

#include "launcher-choice/folder.hpp"
#include "platform/files.hpp"
#include "platform/narrow_path.hpp"
#include "platform/process.hpp"
#include "platform/system_error.hpp"

namespace tovik_launcher::editor {
namespace {

namespace fs = std::filesystem;
namespace names = tovik_launcher_choice::folder;
using tovik::platform::narrow_path;

// An empty log for this run; the editor then appends to it. False, with the
// line said, when it cannot be made.
bool empty_log(const fs::path& log, const Diagnostics& diagnostics) {
  const auto fd = tovik::platform::open_file(log, tovik::platform::Open::truncate);
  if (fd) return true;
  diagnostics(fmt::format("{}: {}", displayed(log), fd.error().to_string()));
  return false;
}

}  // namespace

std::vector<std::string> arguments(const fs::path& root, const Channel& channel) {
  std::vector<std::string> out{
      "--editor",     narrow_path(channel.world_path()),
      "--props",      narrow_path(channel.props()),
      "--characters", narrow_path(channel.characters()),
      "--settings",   narrow_path(root / names::game_folder / folder::viewer_settings_file),
  };
  if (channel.pie_wsl) {
    out.emplace_back("--pie-wsl");
    out.push_back(*channel.pie_wsl);
  }
  return out;
}

tovik::Result<tovik::platform::PolledChild> start(const fs::path& root, const Channel& channel,
                                                  const fs::path& executable,
                                                  const std::vector<std::string>& extra,
                                                  const Diagnostics& diagnostics) {
  tovik::platform::Command command{
      .program = executable,
      .arguments = arguments(root, channel),
      .environment = tovik::platform::current_environment(),
      .working_folder = channel.map,
      .input_pipe = false,
      .error_file = std::nullopt,
      .error_append = false,
  };
  command.arguments.insert(command.arguments.end(), extra.begin(), extra.end());
  // The editor is not the launcher's own build, and is not a window the shell
  // started.
  tovik::platform::remove_variable(command.environment, names::pack_variable);
  tovik::platform::remove_variable(command.environment, names::root_variable);
  tovik::platform::set_variable(command.environment, hold_variable, "1");

  // A marker left by an earlier run would name a world this run never opened.
  const fs::path marker = root / opened_file;
  std::error_code ec;
  fs::remove(marker, ec);
  if (ec)
    diagnostics(fmt::format("{}: {}", displayed(marker), tovik::platform::system_error(ec).to_string()));
  tovik::platform::set_variable(command.environment, opened_variable, narrow_path(marker));

  // Appending lets the launcher cut the log back while the editor writes:
  // each write lands at the end the file has then.
  const fs::path log = root / errors_file;
  if (empty_log(log, diagnostics)) {
    command.error_file = log;
    command.error_append = true;
  }
  // Windows starts the editor with CREATE_NO_WINDOW; a console is not made
  // for a program here, so there is nothing to ask for.
  auto started = tovik::platform::PolledChild::start(command);
  if (!started)
    return tovik::fail(started.error().context(fmt::format("cannot start {}", displayed(executable))));
  return std::move(*started);
}

}  // namespace tovik_launcher::editor
