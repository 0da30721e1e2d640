// Request/answer frames on one stream over loopback against the testbed
// realm server: prints the time to connect and the frames per second.

#include <cstdio>

#include "testbed/certs/certs.hpp"
#include "testbed/realm/realm.hpp"
#include "transport/frame.hpp"
#include "transport/quic.hpp"
#include "transport/realm.hpp"

namespace tt = tovik_transport;
namespace tr = tovik::testbed::realm;

int main() {
  constexpr int rounds = 1000;
  const auto certs = tovik::testbed::make_realm_certs().value();
  tr::Options options;
  options.cert_pem = certs.v4.pem;
  options.key_pem = certs.v4.key.pem;
  const std::string request = R"({"type":"Status","since":123456789})";
  const std::string answer = R"({"type":"Ok","padding":")" + std::string(200, 'x') + R"("})";
  for (int i = 0; i < rounds; ++i) {
    options.script.emplace_back(std::in_place_type<tr::Receive>);
    options.script.emplace_back(std::in_place_type<tr::Send>, answer);
  }
  auto server = tr::Server::start(options).value();
  const std::string trust = tt::realm::Trust::encode({{}, std::nullopt, certs.ca.der});

  const auto connect_start = tt::Clock::now();
  auto [endpoint, pending] = tt::client_connect(server->address(), trust).value();
  const auto connected_by = tt::Clock::now() + tt::connect_deadline;
  auto link = pending.wait(connected_by).value();
  auto [send, recv] = link.open_bi(connected_by).value();
  const auto connected = tt::Clock::now();

  for (int i = 0; i < rounds; ++i) {
    if (auto sent = tt::send_bytes(send, request, tt::Clock::now() + tt::frame_deadline); !sent) {
      std::fprintf(stderr, "send: %s\n", sent.error().to_string().c_str());
      return 1;
    }
    if (auto got = tt::receive_bytes(recv, tt::Clock::now() + tt::frame_deadline); !got || *got != answer) {
      std::fprintf(stderr, "receive failed at %d\n", i);
      return 1;
    }
  }
  const auto done = tt::Clock::now();
  link.close(0, "account control complete");

  const double connect_ms = std::chrono::duration<double, std::milli>(connected - connect_start).count();
  const double seconds = std::chrono::duration<double>(done - connected).count();
  std::printf("connect (handshake and stream): %.2f ms\n", connect_ms);
  std::printf("%d request/answer pairs in %.3f s: %.0f frames per second (%.0f round trips per second)\n",
              rounds, seconds, 2 * rounds / seconds, rounds / seconds);
  return 0;
}
