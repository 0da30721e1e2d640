#pragma once

#include <string>
#include <vector>

#include "base/sha256.hpp"
#include "json/record.hpp"

namespace tovik_protocol {

// The web entrance of a route: where to connect and the SHA-256 digests of
// the certificates to accept there. A closed record: an undeclared member
// fails the read.
struct WebDoor {
  std::string address;
  std::vector<tovik::Sha256::Digest> certificates;

  bool operator==(const WebDoor&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("WebDoor", required("address", &WebDoor::address),
                              required("certificates", &WebDoor::certificates))
        .closed();
  }
};

}  // namespace tovik_protocol
