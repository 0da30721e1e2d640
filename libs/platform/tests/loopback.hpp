#pragma once

// Test support: peers on loopback that misbehave on purpose.
//
// A FullListener's queue of waiting connections is full, so that a further
// connect hangs in its handshake as against a host that drops packets. (A
// listener that merely never accepts completes the handshake of every
// connect that fits its queue.) A SilentUdp takes datagrams and never
// answers.

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/socket.hpp"

namespace tovik::test_support {

struct FullListener {
  platform::Socket listener = platform::listen_loopback(0).value();
  std::uint16_t port = platform::local_address(listener).value().port();
  std::vector<platform::Socket> fillers;

  FullListener() {
    // The first connects take the queue's places; the rest find it full.
    const auto address = platform::SocketAddress::of_ip("127.0.0.1", port).value();
    for (int i = 0; i < 3; ++i) {
      auto filler = platform::connect(address, Clock::now() + std::chrono::milliseconds(100));
      if (filler) fillers.push_back(std::move(*filler));
    }
  }
};

struct SilentUdp {
  platform::Socket socket =
      platform::bind_udp(platform::SocketAddress::of_ip("127.0.0.1", 0).value()).value();
  platform::SocketAddress address = platform::local_address(socket).value();
};

}  // namespace tovik::test_support
