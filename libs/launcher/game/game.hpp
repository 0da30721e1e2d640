#pragma once

// Starting the game client with its command line and the join ticket on
// its standard input.

#include <string>
#include <vector>

#include "base/error.hpp"
#include "launcher/folder/folder.hpp"
#include "platform/child.hpp"
#include "protocol/account.hpp"
#include "transport/address.hpp"

namespace tovik_launcher::game {

tovik::Result<tovik::platform::PolledChild> start(const folder::Folder& folder, const folder::Running& running,
                                                  const tovik_protocol::account::JoinTicket& ticket,
                                                  const tovik_transport::SocketAddress& address,
                                                  const std::vector<std::string>& arguments);

}  // namespace tovik_launcher::game
