#pragma once

// Shared pieces of the transport tests: certificates made once per program,
// trust blobs over them, and a realm server started per test.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "base/sha256.hpp"
#include "realm-trust/tests/certs.hpp"
#include "realm-trust/trust.hpp"
#include "testbed/certs/certs.hpp"
#include "testbed/realm/realm.hpp"
#include "transport/quic.hpp"

namespace tovik_transport::testing {

using namespace std::chrono_literals;
namespace tb = tovik::testbed;
namespace tr = tovik::testbed::realm;

using tovik_realm_trust::testing::certs;

// A trust blob with the realm CA, optional legacy certificate and deny list.
inline std::string ca_trust(std::vector<tovik_realm_trust::Fingerprint> denied = {}) {
  return tovik_realm_trust::Trust::encode(
      tovik_realm_trust::Trust{std::move(denied), std::nullopt, certs().realm.ca.der});
}

inline tovik_realm_trust::Fingerprint fingerprint_of(const std::string& der) {
  return tovik::Sha256::of(der);
}

// A server presenting `cert` and playing `script`.
inline std::unique_ptr<tr::Server> serve(const tb::Cert& cert, std::vector<tr::Step> script = {},
                                         std::string alpn = "tovik-prototype",
                                         std::string listen = "127.0.0.1:0") {
  tr::Options options;
  options.cert_pem = cert.pem;
  options.key_pem = cert.key.pem;
  options.alpn = std::move(alpn);
  options.script = std::move(script);
  options.listen = std::move(listen);
  auto server = tr::Server::start(std::move(options));
  EXPECT_TRUE(server.has_value()) << server.error().to_string();
  return std::move(server).value();
}

// Turns this thread's reactor (so that client connections make progress)
// until the server has seen what `done` asks for, or `deadline`.
inline bool drive_until(const tr::Server& server, const std::function<bool(const tr::Seen&)>& done,
                        Deadline deadline) {
  while (!done(server.seen())) {
    if (Clock::now() >= deadline) return false;
    Reactor::current().turn(std::min(deadline, Clock::now() + 5ms));
  }
  return true;
}

// Connects and waits for the handshake, at most connect_deadline.
inline tovik::Result<Connection> connect(const SocketAddress& address, const std::string& trust) {
  auto [endpoint, pending] = TRY(client_connect(address, trust));
  return pending.wait(Clock::now() + connect_deadline);
}

// The deadline of one frame started now.
inline Deadline next_frame() { return Clock::now() + frame_deadline; }

}  // namespace tovik_transport::testing
