#pragma once

// Closing, at launcher start, the session of a game that ended without a
// clean exit.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace tovik_update::crash {

// When "session.json" has not been touched for `grace`, closes its session
// into the history with the kind of its crash report ("panic" for a report
// without one), or "unclean" after storing a report of its own when the game
// left none. Returns how the closed session ended, or nothing when there was
// none to close. A "session.json" that is no session is removed.
tovik::Result<std::optional<std::string>> sweep(const std::filesystem::path& crash_folder,
                                                std::chrono::milliseconds grace);

}  // namespace tovik_update::crash
