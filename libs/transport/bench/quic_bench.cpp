// Request/answer frames over loopback against the testbed realm server:
// prints the time to connect and the latency of a whole sign-in exchange on
// a fresh connection, and the frames per second on one stream, each as
// min/median/max of many.

#include <algorithm>
#include <cstdio>
#include <vector>

#include "realm-trust/trust.hpp"
#include "testbed/certs/certs.hpp"
#include "testbed/realm/realm.hpp"
#include "transport/frame.hpp"
#include "transport/quic.hpp"

namespace tt = tovik_transport;
namespace tr = tovik::testbed::realm;

namespace {

using Millis = std::chrono::duration<double, std::milli>;

// What an account sign-in puts on the wire: the handshake, a stream, the
// hello and the sign-in request, then the server's answer.
constexpr int sign_in_rounds = 200;
// 10 blocks of 100 make 1000 round trips, and each block yields one rate for the spread.
constexpr int exchange_blocks = 10;
constexpr int exchange_rounds = 100;  // in each block

const std::string hello = R"({"type":"Hello","version":165,"build":"rc-2026-12-07.1"})";
const std::string sign_in =
    R"({"type":"SignIn","username":"someone","password":"not a real one","remember":true})";
// Serves both as the server's scripted answer and as the text the client expects, so the two can't
// drift apart.
const std::string authenticated =
    R"({"type":"Authenticated","token":")" + std::string(64, 'a') + R"(","user":1})";

// Both times count from the same start, so sign_in includes connect and the two must not be added
// together.
struct SignInTimes {
  tt::Clock::duration connect;  // the handshake and the stream
  tt::Clock::duration sign_in;  // from the connect call until the answer has arrived
};

// One sign-in on a new connection.
SignInTimes sign_in_once(const tr::Server& server, const std::string& trust) {
  const auto start = tt::Clock::now();
  // One deadline covers the handshake and the opening of the stream together, while each frame
  // below gets a fresh one.
  const auto by = start + tt::connect_deadline;
  auto [endpoint, pending] = tt::client_connect(server.address(), trust).value();
  auto link = pending.wait(by).value();
  auto [send, recv] = link.open_bi(by).value();
  const auto connected = tt::Clock::now();
  tt::send_bytes(send, hello, tt::Clock::now() + tt::frame_deadline).value();
  tt::send_bytes(send, sign_in, tt::Clock::now() + tt::frame_deadline).value();
  const std::string got = tt::receive_bytes(recv, tt::Clock::now() + tt::frame_deadline).value();
  // Taken before the comparison and the close, so neither is part of the measured time.
  const auto took = tt::Clock::now() - start;
  // A wrong answer ends the whole run, since the time of a failed exchange would distort the
  // spread.
  if (got != authenticated) {
    std::fprintf(stderr, "unexpected answer: %s\n", got.c_str());
    std::exit(1);
  }
  link.close(0, "account control complete");
  return {.connect = connected - start, .sign_in = took};
}

// Takes its own copy because it sorts, and needs at least one sample. With 200 samples the median
// is index 100, the upper of the two middle values.
void print_spread(const char* what, std::vector<tt::Clock::duration> samples) {
  std::sort(samples.begin(), samples.end());
  std::printf("%s over %zu runs: min %.2f ms, median %.2f ms, max %.2f ms\n", what, samples.size(),
              Millis(samples.front()).count(), Millis(samples[samples.size() / 2]).count(),
              Millis(samples.back()).count());
}

// Sorted and picked as in print_spread: of 10 blocks, the median is the sixth smallest rate.
void print_rates(std::vector<double> per_second) {
  std::sort(per_second.begin(), per_second.end());
  std::printf(
      "round trips per second on one stream over %zu blocks of %d: min %.0f, median %.0f, max %.0f "
      "(frames per second twice that)\n",
      per_second.size(), exchange_rounds, per_second.front(), per_second[per_second.size() / 2],
      per_second.back());
}

}  // namespace

int main() {
  const auto certs = tovik::testbed::make_realm_certs().value();
  // Trusts the test CA alone, so encode produces the structured form and the check runs through
  // the CA path without a legacy certificate.
  const std::string trust = tovik_realm_trust::Trust::encode({{}, std::nullopt, certs.ca.der});

  {
    // The scope ends the first server's life before the second one is started.
    tr::Options options;
    options.cert_pem = certs.v4.pem;
    options.key_pem = certs.v4.key.pem;
    // Has to match sign_in_once step for step: two frames received, hello and sign-in, then one
    // sent.
    options.script = {tr::Receive{}, tr::Receive{}, tr::Send{authenticated}};
    auto server = tr::Server::start(options).value();
    std::vector<tt::Clock::duration> connects, sign_ins;
    for (int i = 0; i < sign_in_rounds; ++i) {
      const SignInTimes times = sign_in_once(*server, trust);
      connects.push_back(times.connect);
      sign_ins.push_back(times.sign_in);
    }
    print_spread("connect (handshake and stream)", std::move(connects));
    print_spread("sign-in (connect, hello, request, answer)", std::move(sign_ins));
  }

  tr::Options options;
  options.cert_pem = certs.v4.pem;
  options.key_pem = certs.v4.key.pem;
  const std::string request = R"({"type":"Status","since":123456789})";
  const std::string answer = R"({"type":"Ok","padding":")" + std::string(200, 'x') + R"("})";
  // The script is laid out in full beforehand: one receive and one send per round trip, 2000 steps
  // in all. Its length has to agree with the timed loops below, which use the same two constants.
  for (int i = 0; i < exchange_blocks * exchange_rounds; ++i) {
    options.script.emplace_back(std::in_place_type<tr::Receive>);
    options.script.emplace_back(std::in_place_type<tr::Send>, answer);
  }
  auto server = tr::Server::start(options).value();

  // Connecting happens before the clock of the first block starts, so the rates cover frames on an
  // open stream only.
  const auto connected_by = tt::Clock::now() + tt::connect_deadline;
  auto [endpoint, pending] = tt::client_connect(server->address(), trust).value();
  auto link = pending.wait(connected_by).value();
  auto [send, recv] = link.open_bi(connected_by).value();

  std::vector<double> per_second;
  for (int block = 0; block < exchange_blocks; ++block) {
    const auto begun = tt::Clock::now();
    for (int i = 0; i < exchange_rounds; ++i) {
      // The next request waits for the previous answer, so the rate reflects round-trip latency
      // and not how many frames could be sent back to back.
      if (auto sent = tt::send_bytes(send, request, tt::Clock::now() + tt::frame_deadline); !sent) {
        std::fprintf(stderr, "send: %s\n", sent.error().to_string().c_str());
        return 1;
      }
      // The failure test comes first, so *got is read only when a frame has arrived.
      if (auto got = tt::receive_bytes(recv, tt::Clock::now() + tt::frame_deadline); !got || *got != answer) {
        // Counts across blocks: block 3, round 7 is reported as 307.
        std::fprintf(stderr, "receive failed at %d\n", block * exchange_rounds + i);
        return 1;
      }
    }
    // A block of 100 round trips that takes 0.05 s counts as 2000 per second.
    per_second.push_back(exchange_rounds / std::chrono::duration<double>(tt::Clock::now() - begun).count());
  }
  link.close(0, "account control complete");
  print_rates(std::move(per_second));
  return 0;
}
