#pragma once

// Starting the game client with its command line and the join ticket on
// its standard input.

#include <string>
#include <vector>

#include "base/error.hpp"
#include "launcher/folder/folder.hpp"
#include "platform/child.hpp"
#include "transport/address.hpp"

namespace tovik_protocol::account {
struct JoinTicket;
}

namespace tovik_launcher::game {

// Starts <dir>/tovik-viewer.exe of the running build in <dir>, without the
// launcher's TOVIK_PACK and with none of its descriptors, writes the ticket
// as one JSON line to its standard input and closes it. The caller polls
// the game; the launcher never stops it.
tovik::Result<tovik::platform::PolledChild> start(const folder::Folder& folder,
                                                  const folder::Running& running,
                                                  const tovik_protocol::account::JoinTicket& ticket,
                                                  const tovik_transport::SocketAddress& address,
                                                  const std::vector<std::string>& arguments);

// The game's command line: the fixed arguments, then `extra` unchanged.
std::vector<std::string> arguments(const folder::Folder& folder, const folder::Running& running,
                                   const tovik_transport::SocketAddress& address,
                                   const std::vector<std::string>& extra);

}  // namespace tovik_launcher::game
