#pragma once

// The crash-report switch and the start-up sending of the game's crash
// files and session records.

#include <filesystem>
#include <string>

#include "base/error.hpp"
#include "launcher/context.hpp"

namespace tovik_launcher::reports {

// game/crash-reports-off exists (a file or anything else of that name).
bool switched_off(const std::filesystem::path& game);

// Switches crash reports off (writes game/crash-reports-off, creating game/
// when missing) or back on (deletes it; a missing marker is success). The
// error is the system I/O error of the step that failed.
tovik::Status set_off(const std::filesystem::path& game, bool off);

// Starts the detached crash-report thread: sends what the crash folder holds
// to an HTTPS portal unless switched off, and writes its one line.
void send_at_start(std::string portal, std::filesystem::path game, std::string account, Context context);

}  // namespace tovik_launcher::reports
