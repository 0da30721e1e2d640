/*
 * Opens the QUIC connection for an account session, straight to a realm server or through a
 * gateway door that caches one. Both ways use the same connect helper to bound the handshake; the
 * gateway way looks in GatewayCache first and marks its link as shared. The cache's mutex is held
 * only to copy or swap the pair, not during a handshake, and the thread id beside the pair decides
 * who may take it.
 */
#include "client/realtime.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tovik_client::realtime {
namespace {

using tovik::Clock;
using tovik::Deadline;
using tovik_transport::Connection;
using tovik_transport::Endpoint;

// Starts a connection and waits for its handshake, at most connect_deadline
// from the start and never past `deadline`; `deadline_message` words a
// handshake that did not complete in time.
template <class Words>
tovik::Result<std::pair<Endpoint, Connection>> connect(const tovik_transport::SocketAddress& address,
                                                       const std::string& trust, Deadline deadline,
                                                       Words deadline_message) {
  auto [endpoint, pending] = TRY(tovik_transport::client_connect(address, trust));
  auto connection = pending.wait(std::min(deadline, Clock::now() + tovik_transport::connect_deadline));
  if (!connection) {
    if (connection.error().kind() == tovik::Kind::deadline_elapsed) {
      return tovik::fail(std::move(connection).error().context(deadline_message(endpoint)));
    }
    return tovik::fail(std::move(connection).error());
  }
  return std::pair{std::move(endpoint), std::move(*connection)};
}

}  // namespace

tovik::Result<std::pair<Endpoint, Connection>> GatewayDoor::open(const GatewayDoor& door, Deadline deadline) {
  const auto here = std::this_thread::get_id();
  std::optional<std::pair<Endpoint, Connection>> cached;
  {
    std::lock_guard lock(door.cache->mutex);
    // The owner is compared before the copy is made, since even a copied handle would have to be
    // released on the owner's thread.
    if (door.cache->pair && door.cache->owner == here) cached = door.cache->pair;
  }
  if (cached) {
    if (!cached->second.close_reason()) return std::move(*cached);
    // A closed connection is dropped here but stays in the cache until the new one replaces it, so
    // a failed handshake leaves the cache as it was.
    cached.reset();
  }

  auto fresh = TRY(connect(door.address, door.trust, deadline,
                           [](const Endpoint&) { return std::string("gateway connect deadline exceeded"); }));

  // The replaced pair is released after the lock, and only on its own
  // thread.
  std::optional<std::pair<Endpoint, Connection>> replaced;
  {
    std::lock_guard lock(door.cache->mutex);
    // Tested again because the lock was free during the handshake: another thread may have filled
    // an empty cache meanwhile. The new connection then serves this caller alone.
    if (!door.cache->pair || door.cache->owner == here) {
      replaced = std::exchange(door.cache->pair, fresh);
      door.cache->owner = here;
    }
  }
  return fresh;
}

tovik::Result<std::pair<Endpoint, link::Link>> open(Door door, Deadline deadline) {
  // The door came by value, but its copies share one cache through the shared_ptr, so a connection
  // stored here is found by later calls.
  if (auto* gateway = std::get_if<Door::Gateway>(&door.way)) {
    auto [endpoint, connection] = TRY(GatewayDoor::open(gateway->door, deadline));
    return std::pair{std::move(endpoint), link::Link{std::move(connection), true}};
  }
  const auto& direct = std::get<Door::Direct>(door.way);
  const auto words = [](const Endpoint& endpoint) {
    return fmt::format("world connect deadline exceeded (local {})", local_text(endpoint.local_address()));
  };
  auto [endpoint, connection] = TRY(connect(direct.address, direct.trust, deadline, words));
  return std::pair{std::move(endpoint), link::Link{std::move(connection), false}};
}

std::string local_text(const tovik::Result<tovik_transport::SocketAddress>& local) {
  return local ? local->to_string() : std::string("?");
}

}  // namespace tovik_client::realtime
