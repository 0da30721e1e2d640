// Request/answer frames over loopback against the testbed realm server:
// prints the time to connect, the latency of a whole sign-in exchange on a
// fresh connection (min/median/max of many) and the frames per second on
// one stream.

#include <algorithm>
#include <cstdio>
#include <vector>

#include "testbed/certs/certs.hpp"
#include "testbed/realm/realm.hpp"
#include "transport/frame.hpp"
#include "transport/quic.hpp"
#include "transport/realm.hpp"

namespace tt = tovik_transport;
namespace tr = tovik::testbed::realm;

namespace {

using Millis = std::chrono::duration<double, std::milli>;

// What an account sign-in puts on the wire: the handshake, a stream, the
// hello and the sign-in request, then the server's answer.
constexpr int sign_in_rounds = 200;
constexpr int exchange_rounds = 1000;

const std::string hello = R"({"type":"Hello","version":165,"build":"rc-2026-12-07.1"})";
const std::string sign_in = R"({"type":"SignIn","username":"someone","password":"not a real one","remember":true})";
const std::string authenticated = R"({"type":"Authenticated","token":")" + std::string(64, 'a') + R"(","user":1})";

// One sign-in on a new connection; the time from the connect call until the
// answer has arrived.
tt::Clock::duration sign_in_once(const tr::Server& server, const std::string& trust) {
  const auto start = tt::Clock::now();
  const auto by = start + tt::connect_deadline;
  auto [endpoint, pending] = tt::client_connect(server.address(), trust).value();
  auto link = pending.wait(by).value();
  auto [send, recv] = link.open_bi(by).value();
  tt::send_bytes(send, hello, tt::Clock::now() + tt::frame_deadline).value();
  tt::send_bytes(send, sign_in, tt::Clock::now() + tt::frame_deadline).value();
  const std::string got = tt::receive_bytes(recv, tt::Clock::now() + tt::frame_deadline).value();
  const auto took = tt::Clock::now() - start;
  if (got != authenticated) {
    std::fprintf(stderr, "unexpected answer: %s\n", got.c_str());
    std::exit(1);
  }
  link.close(0, "account control complete");
  return took;
}

void print_spread(const char* what, std::vector<tt::Clock::duration> samples) {
  std::sort(samples.begin(), samples.end());
  std::printf("%s over %zu runs: min %.2f ms, median %.2f ms, max %.2f ms\n", what, samples.size(),
              Millis(samples.front()).count(), Millis(samples[samples.size() / 2]).count(),
              Millis(samples.back()).count());
}

}  // namespace

int main() {
  const auto certs = tovik::testbed::make_realm_certs().value();
  const std::string trust = tt::realm::Trust::encode({{}, std::nullopt, certs.ca.der});

  {
    tr::Options options;
    options.cert_pem = certs.v4.pem;
    options.key_pem = certs.v4.key.pem;
    options.script = {tr::Receive{}, tr::Receive{}, tr::Send{authenticated}};
    auto server = tr::Server::start(options).value();
    std::vector<tt::Clock::duration> samples;
    for (int i = 0; i < sign_in_rounds; ++i) samples.push_back(sign_in_once(*server, trust));
    print_spread("sign-in (connect, hello, request, answer)", std::move(samples));
  }

  tr::Options options;
  options.cert_pem = certs.v4.pem;
  options.key_pem = certs.v4.key.pem;
  const std::string request = R"({"type":"Status","since":123456789})";
  const std::string answer = R"({"type":"Ok","padding":")" + std::string(200, 'x') + R"("})";
  for (int i = 0; i < exchange_rounds; ++i) {
    options.script.emplace_back(std::in_place_type<tr::Receive>);
    options.script.emplace_back(std::in_place_type<tr::Send>, answer);
  }
  auto server = tr::Server::start(options).value();

  const auto connect_start = tt::Clock::now();
  auto [endpoint, pending] = tt::client_connect(server->address(), trust).value();
  const auto connected_by = tt::Clock::now() + tt::connect_deadline;
  auto link = pending.wait(connected_by).value();
  auto [send, recv] = link.open_bi(connected_by).value();
  const auto connected = tt::Clock::now();

  for (int i = 0; i < exchange_rounds; ++i) {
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

  const double seconds = std::chrono::duration<double>(done - connected).count();
  std::printf("connect (handshake and stream): %.2f ms\n", Millis(connected - connect_start).count());
  std::printf("%d request/answer pairs in %.3f s: %.0f frames per second (%.0f round trips per second)\n",
              exchange_rounds, seconds, 2 * exchange_rounds / seconds, exchange_rounds / seconds);
  return 0;
}
