#include "launcher/game/game.hpp"

namespace tovik_launcher::game {

// Not built yet: the game client's command line and ticket.
tovik::Result<tovik::platform::PolledChild> start(const folder::Folder&, const folder::Running&,
                                                  const tovik_protocol::account::JoinTicket&,
                                                  const tovik_transport::SocketAddress&,
                                                  const std::vector<std::string>&) {
  return tovik::fail("starting the game is not available in this launcher yet");
}

}  // namespace tovik_launcher::game
