#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace tovik_protocol {

// The web entrance of a route: where to connect and the SHA-256 digests of
// the certificates to accept there. A closed record: an undeclared member
// fails the read.
struct WebDoor {
  std::string address;
  std::vector<std::array<std::uint8_t, 32>> certificates;

  bool operator==(const WebDoor&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("WebDoor", required("address", &WebDoor::address),
                              required("certificates", &WebDoor::certificates))
        .closed();
  }
};

}  // namespace tovik_protocol
