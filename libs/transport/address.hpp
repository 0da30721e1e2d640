#pragma once

// An IP socket address (IPv4 or IPv6 and a port).

#include "platform/socket.hpp"

namespace tovik_transport {

using tovik::platform::SocketAddress;

}  // namespace tovik_transport
