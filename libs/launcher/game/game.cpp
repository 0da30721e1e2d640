/*
 * Starts the game client of a running build and hands it its session. start() builds the command
 * from arguments(), launches the program inside the build's own directory, then writes the join
 * ticket as one line to the child's input and closes it. The caller gets the child back to poll.
 */
#include "launcher/game/game.hpp"

#include <fmt/format.h>

#include "launcher-choice/folder.hpp"
#include "platform/narrow_path.hpp"
#include "platform/process.hpp"
#include "protocol/join_ticket.hpp"

namespace tovik_launcher::game {

namespace shell = tovik_launcher_choice::folder;
using tovik::platform::narrow_path;

// Takes no ticket: the session goes through standard input, which "--session-stdin" stands for,
// and so stays out of the command line built here.
std::vector<std::string> arguments(const folder::Folder& folder, const folder::Running& running,
                                   const tovik_transport::SocketAddress& address,
                                   const std::vector<std::string>& extra) {
  const std::string realm = address.to_string();
  std::vector<std::string> out{
      "--gameplay", "--session-stdin",
      "--server",   realm,
      "--cert",     narrow_path(folder.root / shell::server_certificate_file),
      "--settings", narrow_path(folder.game() / folder::viewer_settings_file),
      "--crashes",  narrow_path(folder.crashes()),
      "--build",    running.manifest.build,
      "--portal",   folder.portal,
  };
  // folder.gateway only decides whether the option is passed. Its value is the address the caller
  // gave, the same as for "--server".
  if (folder.gateway) {
    out.emplace_back("--gateway");
    out.push_back(realm);
  }
  // The caller's extras go last, after all the fixed options.
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

tovik::Result<tovik::platform::PolledChild> start(const folder::Folder& folder,
                                                  const folder::Running& running,
                                                  const tovik_protocol::account::JoinTicket& ticket,
                                                  const tovik_transport::SocketAddress& address,
                                                  const std::vector<std::string>& extra) {
  tovik::platform::Command command{
      .program = running.dir / folder::game_program,
      .arguments = arguments(folder, running, address, extra),
      .environment = tovik::platform::current_environment(),
      .working_folder = running.dir,
      .input_pipe = true,
      .error_file = std::nullopt,
  };
  // The pack path belongs to the launcher's own build, not to the game's.
  tovik::platform::remove_variable(command.environment, shell::pack_variable);

  // A failed start returns here, before any ticket is written, with the program's path in the
  // error.
  auto started = tovik::platform::PolledChild::start(command);
  if (!started)
    return tovik::fail(started.error().context(
        fmt::format("cannot start {}", tovik::platform::shown_path(command.program))));

  std::string line;
  tovik_protocol::account::serialize(line, ticket);
  // The newline ends the ticket's line, and closing the pipe after the write tells the game that
  // nothing more follows.
  line += '\n';
  // A game that quit before reading gives an error here, not SIGPIPE: the
  // programs ignore it from their first line. The game is left running and
  // finds its input closed.
  TRY_VOID(started->write_input(line));
  started->close_input();
  return std::move(*started);
}

}  // namespace tovik_launcher::game
