#pragma once

// Shared pieces of the transport tests: certificates made once per program,
// trust blobs over them, and a realm server started per test.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "base/sha256.hpp"
#include "testbed/certs/certs.hpp"
#include "testbed/realm/realm.hpp"
#include "transport/quic.hpp"
#include "transport/realm.hpp"

namespace tovik_transport::testing {

using namespace std::chrono_literals;
namespace tb = tovik::testbed;
namespace tr = tovik::testbed::realm;

struct Certs {
  tb::RealmCerts realm;
  tb::Cert legacy;          // self-signed, names localhost, 127.0.0.1 and ::1
  tb::Cert legacy_ip_only;  // self-signed, names only 127.0.0.1
  tb::Cert other_ca;
  tb::Cert foreign;  // for 127.0.0.1 under other_ca
};

inline const Certs& certs() {
  static const Certs made = [] {
    Certs c;
    c.realm = tb::make_realm_certs().value();
    c.legacy = tb::make_self_signed({"127.0.0.1", "::1"}, {}, {"localhost"}).value();
    c.legacy_ip_only = tb::make_self_signed({"127.0.0.1"}).value();
    c.other_ca = tb::make_ca("another CA").value();
    c.foreign = tb::make_leaf(c.other_ca, {"127.0.0.1", "::1"}).value();
    return c;
  }();
  return made;
}

// A trust blob with the realm CA, optional legacy certificate and deny list.
inline std::string ca_trust(std::vector<realm::Fingerprint> denied = {}) {
  return realm::Trust::encode(realm::Trust{std::move(denied), std::nullopt, certs().realm.ca.der});
}

inline realm::Fingerprint fingerprint_of(const std::string& der) { return tovik::Sha256::of(der); }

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
