#pragma once

// The names of the launcher folder's files, spelled once. The folder is a
// file format shared with the portal and with every build of the window, so
// these names never change with the platform:
//
//   launcher.json                the bundled window's version
//   bundled/<window_program>     the window that ships with the launcher
//   game/current.json            the downloaded build to start
//   game/highest.json            the highest version installed so far
//   game/attempts                starts of the current build since it settled
//   game/refused                 builds never to start again, one a line
//   game/launcher-error.txt      the shell's last failure
//   game/builds/<build>/<window_program>
//   bundled/pack.json            the manifest of the folder's own build
//   editor.json                  a developer's world-editor channel
//   server.der                   the realm trust (with its neighbours)
//   game/install.lock            one installer at a time
//   game/launcher-settings.json  the account name and the remember setting
//   game/sign-in.json            the sealed remember token
//   game/crash-reports-off       the player switched crash reports off
//   game/crashes/                the game client's crash folder
//
// Kept with the chooser, the lowest library that reads the folder, so that
// the shell and everything above it spell the names through one header.

#include <cstddef>
#include <string_view>

#include "update/store/layout.hpp"

namespace tovik_launcher_choice::folder {

inline constexpr std::string_view launcher_file = "launcher.json";
inline constexpr std::string_view bundled_folder = "bundled";
inline constexpr std::string_view game_folder = "game";
inline constexpr std::string_view builds_folder = "builds";
inline constexpr std::string_view current_file = "current.json";
inline constexpr std::string_view highest_file = "highest.json";
inline constexpr std::string_view attempts_file = "attempts";
// The store keeps its own layout below game/, the refused list with it.
using tovik_update::refused_file;
inline constexpr std::string_view error_file = "launcher-error.txt";
inline constexpr std::string_view bundled_pack_file = "pack.json";
inline constexpr std::string_view editor_file = "editor.json";
inline constexpr std::string_view server_certificate_file = "server.der";
inline constexpr std::string_view install_lock_file = "install.lock";
inline constexpr std::string_view settings_file = "launcher-settings.json";
inline constexpr std::string_view sign_in_file = "sign-in.json";
inline constexpr std::string_view crash_reports_off_file = "crash-reports-off";
inline constexpr std::string_view crashes_folder = "crashes";

// The window's program, in bundled/ and in each build's folder.
inline constexpr std::string_view window_program = "tovik-launcher-window.exe";
// The shell's program, in the launcher folder, which a build may replace.
inline constexpr std::string_view shell_program = "tovik-launcher.exe";
// The shell's own name, which starts each line it writes on standard error.
inline constexpr std::string_view shell_name = "tovik-launcher";

// What the shell tells the window it starts: the launcher folder, and the
// pack of a downloaded build.
inline constexpr std::string_view root_variable = "TOVIK_LAUNCHER";
inline constexpr std::string_view pack_variable = "TOVIK_PACK";

// Only the head of each small file in the folder is read; anything past it
// is ignored.
inline constexpr std::size_t max_small_file_bytes = 65536;

}  // namespace tovik_launcher_choice::folder
