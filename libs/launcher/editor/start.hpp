#pragma once

// Starting the world editor: the game client in editor mode, on the map
// checkout, with its marker file and its error log in the launcher folder.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "launcher/context.hpp"
#include "launcher/editor/channel.hpp"
#include "launcher/editor/names.hpp"
#include "platform/child.hpp"

namespace tovik_launcher::editor {

// The editor's fixed command line: the world to open, the checkout's props
// and characters, the game's settings and the channel's --pie-wsl.
std::vector<std::string> arguments(const std::filesystem::path& root, const Channel& channel);

// Starts `executable` with arguments() and then `extra`, in the map
// checkout, after removing the old marker and emptying the error log. A
// marker or log that cannot be handled is one line to `diagnostics`; the
// start goes on.
tovik::Result<tovik::platform::PolledChild> start(const std::filesystem::path& root, const Channel& channel,
                                                  const std::filesystem::path& executable,
                                                  const std::vector<std::string>& extra,
                                                  const Diagnostics& diagnostics);

}  // namespace tovik_launcher::editor
