#pragma once

// The shell's view of the launcher folder: where it is, which window build to
// start and how, and where failures are recorded. The two version readers are
// linked into the window program too, so that both programs apply the same
// rollback floor.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"

namespace tovik_launcher_shell {

// The window build to start. A pack is present only for a downloaded build.
struct Start {
  std::filesystem::path exe;
  std::optional<std::filesystem::path> pack;

  bool operator==(const Start&) const = default;
};

// The launcher folder: the canonical folder of the shell's own executable.
// Without one, the absolute current folder: the window runs in another
// folder, where a relative root would name the wrong place.
std::filesystem::path root_of(const std::optional<std::filesystem::path>& exe);

// The "version" of root/launcher.json, the bundled window's version; 0 when
// it cannot be read.
std::uint64_t bundled_version(const std::filesystem::path& root);
// The "version" of game/highest.json, the highest version installed so far;
// 0 when it cannot be read.
std::uint64_t highest(const std::filesystem::path& game);

// The build to start: the downloaded one when it may run, else the bundled
// one. Never fails.
Start pick(const std::filesystem::path& root);
// The bundled window, whether or not its file exists.
Start fallback(const std::filesystem::path& root);

// The command that starts `start` with the shell's own arguments, in the
// build's own folder, with TOVIK_LAUNCHER set to `root` and TOVIK_PACK set
// only for a downloaded build.
tovik::platform::Command command(const std::filesystem::path& root, const Start& start,
                                 const std::vector<std::string>& args);

// Reports a failure on standard error and in game/launcher-error.txt. Never
// fails.
void note(const std::filesystem::path& root, std::string_view message);

// Refuses the downloaded build of `start`; nothing for the bundled window.
void refuse(const std::filesystem::path& root, const Start& start);

}  // namespace tovik_launcher_shell
