// tovik-launcher: chooses a build of the launcher window, starts it and ends
// without waiting for it.

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "launcher-shell/shell.hpp"
#include "platform/arguments.hpp"
#include "platform/narrow_path.hpp"
#include "platform/process.hpp"
#include "platform/self.hpp"
#include "platform/signals.hpp"

namespace tovik_launcher {
namespace {

namespace shell = tovik_launcher_shell;

// Starts `start`; the failure message when it cannot be started.
std::optional<std::string> launch(const std::filesystem::path& root, const shell::Start& start,
                                  const std::vector<std::string>& args) {
  auto child = tovik::platform::start_process(shell::command(root, start, args));
  if (child) return std::nullopt;
  return fmt::format("{}: {}", tovik::platform::shown_path(start.exe), child.error().to_string());
}

}  // namespace

int main(int argc, char** argv) {
  tovik::platform::ignore_broken_pipe();
  auto own = tovik::platform::executable_path();
  const std::filesystem::path root = shell::root_of(own ? std::optional(*own) : std::nullopt);
  std::vector<std::string> args = tovik::platform::program_arguments(argc, argv);
  if (!args.empty()) args.erase(args.begin());

  const shell::Start start = shell::pick(root);
  std::optional<std::string> failure = launch(root, start, args);
  if (!failure) return 0;
  if (start.pack) {
    shell::refuse(root, start);
    shell::note(root, *failure);
    // Only the bundled window after a downloaded build has failed: when the
    // refusal cannot be written, picking again would choose the same build
    // for ever.
    failure = launch(root, shell::fallback(root), args);
    if (!failure) return 0;
  }
  shell::note(root, *failure);
  return 1;
}

}  // namespace tovik_launcher

int main(int argc, char** argv) { return tovik_launcher::main(argc, argv); }
