#pragma once

// Where an account session connects: straight to one realm server, or
// through a gateway whose connection every session opened through it shares.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>

#include "base/error.hpp"
#include "client/link.hpp"
#include "transport/address.hpp"
#include "transport/quic.hpp"

namespace tovik_client::realtime {

// The gateway's connection, shared by every copy of a door.
struct GatewayCache {
  std::mutex mutex;
  std::optional<std::pair<tovik_transport::Endpoint, tovik_transport::Connection>> pair;
  // A connection is driven by the reactor of the thread that made it, and
  // its handles may only be used and released there.
  std::thread::id owner;
};

struct GatewayDoor {
  tovik_transport::SocketAddress address;
  std::string trust;  // verifies the gateway's certificate
  std::shared_ptr<GatewayCache> cache = std::make_shared<GatewayCache>();

  // The cached connection while it is open; otherwise a new handshake within
  // connect_deadline of client_connect's return and before `deadline`
  // ("gateway connect deadline exceeded" over the deadline error), whose
  // connection replaces the cached one. On a thread other than the one that
  // made the cached connection, a new connection is made and the cache is
  // left alone.
  static tovik::Result<std::pair<tovik_transport::Endpoint, tovik_transport::Connection>> open(
      const GatewayDoor& door, tovik::Deadline deadline);
};

struct Door {
  struct Direct {
    tovik_transport::SocketAddress address;
    std::string trust;  // the realm trust blob
  };
  struct Gateway {
    GatewayDoor door;
  };

  std::variant<Direct, Gateway> way;
};

// Connects through the door: the endpoint that carries the connection, and
// the session's link (shared for a gateway). A direct door's handshake must
// complete within connect_deadline of client_connect's return and before
// `deadline` ("world connect deadline exceeded (local {})" over the deadline
// error); a refused or failed handshake gives the QUIC connection error
// unchanged.
tovik::Result<std::pair<tovik_transport::Endpoint, link::Link>> open(Door door, tovik::Deadline deadline);

// "0.0.0.0:5000", "[::]:5000", or "?" when the address is not known.
std::string local_text(const tovik::Result<tovik_transport::SocketAddress>& local);

}  // namespace tovik_client::realtime
