#pragma once

// The connection of one account session.

#include <cstdint>
#include <string_view>
#include <utility>

#include "base/error.hpp"
#include "transport/quic.hpp"

namespace tovik_client::link {

struct Link {
  tovik_transport::Connection connection;
  // The connection is a gateway door's cached one: other sessions use it
  // after this one, so a link never closes it.
  bool shared = false;

  // A new bidirectional stream: (send half, receive half). Waits while the
  // server allows no further stream, until `deadline` (then the
  // deadline_elapsed error); a connection that has ended gives its QUIC
  // connection error.
  tovik::Result<std::pair<tovik_transport::SendStream, tovik_transport::RecvStream>> open_control(
      tovik::Deadline deadline) const;

  // Closes the connection with an application code and reason, unless it is
  // shared.
  void close(std::uint32_t code, std::string_view reason) const;

  // Waits until the connection has ended for any cause, or `deadline` (then
  // the deadline_elapsed error).
  tovik::Status closed(tovik::Deadline deadline) const;
};

}  // namespace tovik_client::link
