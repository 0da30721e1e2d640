/*
 * Checks the client half of the QUIC transport over loopback sockets, against a scripted server or
 * a UDP socket that never answers. In the usual path a server starts with a certificate and a list
 * of steps, the client connects with an encoded trust, opens a stream and sends a frame, and the
 * test then compares the client's result with what the server recorded. That record is filled
 * while the client runs, so a test waits for the event it needs before it takes a copy. Two pacing
 * tests reach into the connection's internal state instead, and the cache tests compare endpoints
 * and their ports on threads of their own.
 */
#include "transport/quic.hpp"

#include <thread>

#include "platform/tests/loopback.hpp"
#include "transport/frame.hpp"
#include "transport/quic_detail.hpp"
#include "transport/tests/fixture.hpp"

namespace tovik_transport::testing {
namespace {

using tovik::Kind;

// Serves the cases that must fail before any server matters. Port 0 has to parse here, because the
// refusal under test is the one made by the connect.
SocketAddress loopback4(std::uint16_t port) {
  return SocketAddress::parse(fmt::format("127.0.0.1:{}", port)).value();
}

TEST(Quic, ExchangesFramesAndTheCloseReachesTheServer) {
  auto server = serve(certs().realm.v4, {tr::Receive{}, tr::Send{R"({"type":"Ok"})"}});
  auto link = connect(server->address(), ca_trust());
  ASSERT_TRUE(link) << link.error().to_string();
  auto [send, recv] = link->open_bi(Clock::now() + 5s).value();
  ASSERT_TRUE(send_bytes(send, R"({"type":"AccountHello"})", next_frame()));
  auto answer = receive_bytes(recv, next_frame());
  ASSERT_TRUE(answer) << answer.error().to_string();
  EXPECT_EQ(*answer, R"({"type":"Ok"})");
  link->close(0, "account control complete");
  EXPECT_TRUE(link->closed(Clock::now() + 1s));
  // The close travels to the server on its own time. Copying the record before it arrives could
  // leave `closes` empty and make the checks below fail by chance.
  ASSERT_TRUE(server->wait_until([](const tr::Seen& s) { return !s.closes.empty(); }, Clock::now() + 5s));
  const tr::Seen seen = server->seen();
  EXPECT_EQ(seen.frames, std::vector<std::string>{R"({"type":"AccountHello"})"});
  EXPECT_EQ(seen.handshakes, 1);
  ASSERT_EQ(seen.closes.size(), 1u);
  // QUIC has separate close frames for the transport and the application; the code and reason
  // given to close() must arrive in the application one.
  EXPECT_TRUE(seen.closes[0].application);
  EXPECT_EQ(seen.closes[0].code, 0u);
  EXPECT_EQ(seen.closes[0].reason, "account control complete");
}

TEST(Quic, HandshakeCases) {
  const auto& c = certs();
  const std::string legacy_trust =
      tovik_realm_trust::Trust::encode(tovik_realm_trust::Trust{{}, c.legacy.der, std::nullopt});
  // Denies the very leaf that the first case accepts, under the same CA, so the deny entry alone
  // turns success into "revoked".
  const std::string denying = ca_trust({fingerprint_of(c.realm.v4.der)});
  struct Case {
    const char* what;
    const tb::Cert& cert;
    std::string trust;
    // What the server is given; the client's own protocol stays tovik-prototype. With another name
    // the server refuses with TLS alert 120, no_application_protocol. With none, the error has to
    // name the protocol the client wanted.
    std::string alpn;
    std::string listen;
    const char* error_has;  // nullptr: the handshake completes
  } cases[] = {
      {"CA leaf", c.realm.v4, ca_trust(), "tovik-prototype", "127.0.0.1:0", nullptr},
      {"CA leaf over IPv6", c.realm.v6, ca_trust(), "tovik-prototype", "[::1]:0", nullptr},
      {"legacy certificate", c.legacy, legacy_trust, "tovik-prototype", "127.0.0.1:0", nullptr},
      {"leaf for another address", c.realm.wrong_address, ca_trust(), "tovik-prototype", "127.0.0.1:0",
       "does not match"},
      {"expired leaf", c.realm.expired, ca_trust(), "tovik-prototype", "127.0.0.1:0", "expired"},
      {"foreign CA", c.foreign, ca_trust(), "tovik-prototype", "127.0.0.1:0", "issuer"},
      {"denied leaf", c.realm.v4, denying, "tovik-prototype", "127.0.0.1:0", "revoked"},
      {"server wants another protocol", c.realm.v4, ca_trust(), "other-protocol", "127.0.0.1:0",
       "TLS alert 120"},
      {"server names no protocol", c.realm.v4, ca_trust(), "", "127.0.0.1:0", "tovik-prototype"},
  };
  for (const Case& k : cases) {
    auto server = serve(k.cert, {}, k.alpn, k.listen);
    auto link = connect(server->address(), k.trust);
    if (!k.error_has) {
      ASSERT_TRUE(link) << k.what << ": " << link.error().to_string();
      // In TLS 1.3 the client finishes its handshake before the server does, so a connected link
      // alone proves only one side. A frame that reaches the server proves both.
      auto streams = link->open_bi(Clock::now() + 5s).value();
      ASSERT_TRUE(send_bytes(streams.first, "{}", next_frame()));
      EXPECT_TRUE(drive_until(
          *server, [](const tr::Seen& s) { return s.handshakes == 1 && s.frames.size() == 1; },
          Clock::now() + 5s))
          << k.what;
      continue;
    }
    ASSERT_FALSE(link) << k.what;
    const std::string text = link.error().to_string();
    // The text alone could come from some other layer, so the error must also hold the connection
    // kind.
    EXPECT_NE(tovik::find_kind(link.error(), Kind::quic_connection), nullptr) << k.what << ": " << text;
    EXPECT_NE(text.find(k.error_has), std::string::npos) << k.what << ": " << text;
    // A refused handshake must end before the server counts it as complete, whichever side
    // refused.
    EXPECT_EQ(server->seen().handshakes, 0) << k.what;
  }
}

TEST(Quic, SilentServerMeetsTheDeadline) {
  const tovik::test_support::SilentUdp silent;
  auto [endpoint, pending] = client_connect(silent.address, ca_trust()).value();
  const auto started = Clock::now();
  auto link = pending.wait(started + 300ms);
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().kind(), Kind::deadline_elapsed);
  // The lower bound catches a wait that gives up early. The upper one leaves room for a slow
  // machine, yet still catches a wait that ignores the caller's deadline.
  EXPECT_GE(Clock::now() - started, 300ms);
  EXPECT_LT(Clock::now() - started, 2s);
}

// Before any RTT sample the estimate is the 333 ms default, and pacing the
// lone Initial by it would hold the next flight for ~20 ms. The client's
// only timer after its first flight must be the loss timer, a whole PTO out.
TEST(Quic, TheFirstFlightLeavesNoPacingWaitBehind) {
  const tovik::test_support::SilentUdp silent;
  auto [endpoint, pending] = client_connect(silent.address, ca_trust()).value();
  // Endpoints are shared within a thread, so this one may already carry other connections; the one
  // just started is taken from the back.
  const detail::ConnState& c = *endpoint.state()->conns.back();
  // Read before the flush, so a loss timer armed during the flush cannot fall earlier than this
  // moment plus one PTO.
  const auto before = Clock::now();
  endpoint.state()->flush();
  tovik::platform::Readable arrival{&silent.socket};
  ASSERT_EQ(tovik::platform::wait_readable(std::span(&arrival, 1), 5s).value(), 1u)
      << "the Initial never left";
  std::uint8_t datagram[2048];
  SocketAddress from;
  // QUIC makes a client pad the datagram of its Initial to at least 1200 bytes. An empty receive
  // counts as 0 and fails too.
  EXPECT_GE(tovik::platform::receive_datagram(silent.socket, datagram, from).value().value_or(0), 1200u);
  // With the 333 ms default the standard formula gives 333 + 4 * 166.5, about 1 s, so a pacing
  // wait of some 20 ms would fall far short of this bound.
  EXPECT_GE(c.next_timer(), before + std::chrono::nanoseconds(ngtcp2_conn_get_pto(c.conn)));
}

// Once the handshake is done, the first request goes out as soon as it is
// written: only the writer runs here (no reads, no timers), and pacing at
// the measured rate spaces a round by less than one smoothed RTT.
TEST(Quic, TheFirstRequestLeavesWithinARoundTripOfTheHandshake) {
  auto server = serve(certs().realm.v4, {tr::Receive{}});
  auto link = connect(server->address(), ca_trust());
  ASSERT_TRUE(link) << link.error().to_string();
  auto [send, recv] = link->open_bi(Clock::now() + 5s).value();
  detail::ConnState& c = *link->state();
  ngtcp2_conn_stat stat;
  ngtcp2_conn_get_conn_stat(c.conn, &stat);
  // ngtcp2 uses UINT64_MAX for "no sample yet". Without a sample, smoothed_rtt would still be the
  // default and the limit below far too generous.
  ASSERT_NE(stat.first_rtt_sample_ts, UINT64_MAX);
  detail::StreamState& s = c.stream(send.id());
  // A four-byte big-endian length, here 2, then the body. The size 6 is passed explicitly because
  // the leading zero byte would otherwise end the string at once.
  const std::string frame("\0\0\0\x02{}", 6);
  s.chunks.push_back(frame);
  // Has to grow with the chunks: the loop below stops when `sent` equals `total`, so without this
  // it would stop before the request had gone out.
  s.total += frame.size();
  const auto limit = Clock::now() + std::chrono::nanoseconds(stat.smoothed_rtt);
  for (;;) {
    // Judged before the write, so that a pause of this thread is never
    // mistaken for a wait of the connection.
    const bool late = Clock::now() > limit;
    c.write();
    // Tested before the lateness check, so a write that empties the queue passes even when it
    // began after the limit. Only a late write that still leaves bytes behind fails.
    if (s.sent == s.total) break;
    ASSERT_FALSE(late) << "the request was still held one smoothed RTT (" << stat.smoothed_rtt
                       << " ns) after the handshake";
  }
  EXPECT_TRUE(drive_until(
      *server, [](const tr::Seen& seen) { return seen.frames == std::vector<std::string>{"{}"}; },
      Clock::now() + 5s));
}

TEST(Quic, OpeningAStreamPastThePeersLimitMeetsTheDeadline) {
  auto server = serve(certs().realm.v4);
  auto link = connect(server->address(), ca_trust()).value();
  // Streams that stay open hold the peer's stream credit; the first open
  // beyond it waits for credit that never comes.
  std::vector<std::pair<SendStream, RecvStream>> held;
  for (;;) {
    ASSERT_LT(held.size(), 1000u) << "the peer never ran out of streams";
    // Taken anew for each attempt, so every open has its full 300 ms and the bounds below measure
    // only the one that failed.
    const auto started = Clock::now();
    auto opened = link.open_bi(started + 300ms);
    if (opened) {
      held.push_back(std::move(*opened));
      continue;
    }
    EXPECT_EQ(opened.error().kind(), Kind::deadline_elapsed) << opened.error().to_string();
    EXPECT_GE(Clock::now() - started, 300ms);
    EXPECT_LT(Clock::now() - started, 2s);
    break;
  }
  // Had the very first open timed out, the loop would have ended the same way without showing any
  // stream limit.
  EXPECT_FALSE(held.empty());
  // Running out of credit fails that one open and must leave the connection up.
  EXPECT_FALSE(link.close_reason());
}

TEST(Quic, DroppingTheConnectionSendsTheClose) {
  auto server = serve(certs().realm.v4);
  {
    // No close() is called here: the end of this scope destroys the streams and then the link, and
    // that alone must send the close.
    auto link = connect(server->address(), ca_trust());
    ASSERT_TRUE(link) << link.error().to_string();
    auto streams = link->open_bi(Clock::now() + 5s).value();
    ASSERT_TRUE(send_bytes(streams.first, "{}", next_frame()));
    // A close abandons data still waiting to go out, so let the frame arrive
    // before the drop: what is under test is the close, not a race with it.
    ASSERT_TRUE(server->wait_until([](const tr::Seen& s) { return !s.frames.empty(); }, Clock::now() + 5s));
  }
  ASSERT_TRUE(server->wait_until([](const tr::Seen& s) { return !s.closes.empty(); }, Clock::now() + 5s));
  const tr::Seen seen = server->seen();
  EXPECT_TRUE(seen.closes[0].application);
  EXPECT_EQ(seen.closes[0].code, 0u);
  EXPECT_EQ(seen.frames, std::vector<std::string>{"{}"});
}

TEST(Quic, ServerCloseEndsReadsAndNamesTheReason) {
  auto server = serve(certs().realm.v4, {tr::Receive{}, tr::Close{7, "go away"}});
  auto link = connect(server->address(), ca_trust()).value();
  auto [send, recv] = link.open_bi(Clock::now() + 5s).value();
  ASSERT_TRUE(send_bytes(send, "{}", next_frame()));
  const auto answer = receive_bytes(recv, next_frame());
  ASSERT_FALSE(answer);
  // One failed read carries both kinds: the outer says which operation failed, the inner why the
  // connection ended.
  EXPECT_NE(tovik::find_kind(answer.error(), Kind::stream_read_exact), nullptr) << answer.error().to_string();
  EXPECT_NE(tovik::find_kind(answer.error(), Kind::quic_connection), nullptr) << answer.error().to_string();
  EXPECT_NE(answer.error().to_string().find("application error 7: go away"), std::string::npos)
      << answer.error().to_string();
  EXPECT_TRUE(link.closed(Clock::now() + 1s));
  ASSERT_TRUE(link.close_reason());
  // Writing on a closed connection fails with the write kind.
  const auto sent = send_bytes(send, "{}", next_frame());
  ASSERT_FALSE(sent);
  EXPECT_NE(tovik::find_kind(sent.error(), Kind::stream_write), nullptr);
  EXPECT_FALSE(link.open_bi(Clock::now() + 5s));
}

TEST(Quic, ServerRecordsTheClientSourceAddress) {
  auto server = serve(certs().realm.v4);
  auto [endpoint, pending] = client_connect(server->address(), ca_trust()).value();
  ASSERT_TRUE(pending.wait(Clock::now() + 5s));
  const tr::Seen seen = server->seen();
  ASSERT_EQ(seen.clients.size(), 1u);
  EXPECT_EQ(seen.clients[0], fmt::format("127.0.0.1:{}", endpoint.local_address().value().port()));
  EXPECT_EQ(endpoint.local_address().value().ip_text(), "0.0.0.0");
}

// The endpoint cache is per thread: each case runs on a fresh thread.
template <class F>
void on_fresh_thread(F&& body) {
  // Joining before the return keeps the locals that the body captures by reference alive for as
  // long as it runs. A failed ASSERT inside the body leaves only the body.
  std::thread t(std::forward<F>(body));
  t.join();
}

// Each n gives another denied fingerprint, its first byte n + 1, and so another trust text and
// cache entry. The values 0 to 4 used here become 1 to 5.
std::string trust_variant(unsigned n) {
  return ca_trust({tovik_realm_trust::Fingerprint{static_cast<std::uint8_t>(n + 1)}});
}

TEST(EndpointCache, SharedByFamilyAndTrust) {
  auto a = serve(certs().realm.v4);
  auto b = serve(certs().realm.v4);
  auto six = serve(certs().realm.v6, {}, "tovik-prototype", "[::1]:0");
  on_fresh_thread([&] {
    auto first = client_connect(a->address(), ca_trust()).value();
    // A different server port with the same family and trust: the destination is no part of what
    // selects an endpoint.
    auto second = client_connect(b->address(), ca_trust()).value();
    EXPECT_TRUE(first.first.same_as(second.first));
    auto v6 = client_connect(six->address(), ca_trust()).value();
    EXPECT_FALSE(v6.first.same_as(first.first));
    auto other_trust = client_connect(a->address(), trust_variant(1)).value();
    EXPECT_FALSE(other_trust.first.same_as(first.first));
    // Four connects so far share one IPv4 endpoint between two of them; IPv6 and the other trust
    // add one each, which makes 3.
    EXPECT_EQ(detail::cached_endpoint_ports().size(), 3u);
    // Both connections on the shared endpoint work.
    EXPECT_TRUE(first.second.wait(Clock::now() + 5s));
    EXPECT_TRUE(second.second.wait(Clock::now() + 5s));
    EXPECT_TRUE(v6.second.wait(Clock::now() + 5s));
  });
}

TEST(EndpointCache, EvictsTheOldestAndReplacesStoppingEndpoints) {
  auto server = serve(certs().realm.v4);
  on_fresh_thread([&] {
    // Holds on to endpoints after the cache drops them, so same_as can still compare a later
    // result with the evicted one.
    std::vector<Endpoint> endpoints;
    for (unsigned i = 0; i < 4; ++i)
      endpoints.push_back(client_connect(server->address(), trust_variant(i)).value().first);
    // Using the oldest does not make it younger.
    EXPECT_TRUE(client_connect(server->address(), trust_variant(0)).value().first.same_as(endpoints[0]));
    // The cache holds trusts 0, 1, 2, 3, oldest first. The fifth pushes out 0 although it was used
    // a moment ago, leaving 1, 2, 3, 4.
    const auto fifth = client_connect(server->address(), trust_variant(4)).value().first;
    const auto ports = detail::cached_endpoint_ports();
    ASSERT_EQ(ports.size(), 4u);
    EXPECT_EQ(ports.front(), endpoints[1].local_address().value().port());
    EXPECT_EQ(ports.back(), fifth.local_address().value().port());
    // Trust 0 comes back as a new endpoint and pushes out 1, so the order is now 2, 3, 4, 0.
    EXPECT_FALSE(client_connect(server->address(), trust_variant(0)).value().first.same_as(endpoints[0]));

    // Now trusts 4, 0 (new), ... : stop the endpoint of trust 2 and use it again.
    const auto before = detail::cached_endpoint_ports();
    endpoints[2].close();
    const auto replaced = client_connect(server->address(), trust_variant(2)).value().first;
    EXPECT_FALSE(replaced.same_as(endpoints[2]));
    const auto after = detail::cached_endpoint_ports();
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after.back(), replaced.local_address().value().port());
    // Replacing the stopped endpoint gives 3, 4, 0, 2. Trust 3 would have been the next to go, so
    // finding it again shows that the stopped entry made the room and no live one was evicted.
    EXPECT_TRUE(client_connect(server->address(), trust_variant(3)).value().first.same_as(endpoints[3]));
  });
}

TEST(EndpointCache, FailuresAreNotCached) {
  on_fresh_thread([&] {
    const auto bad_trust = client_connect(loopback4(4433), "TVKREALM");
    ASSERT_FALSE(bad_trust);
    EXPECT_EQ(bad_trust.error().to_string(), "the realm trust is cut short");
    const auto no_port = client_connect(loopback4(0), ca_trust());
    ASSERT_FALSE(no_port);
    EXPECT_EQ(no_port.error().kind(), Kind::quic_connect);
    // The second connect had a valid trust and failed on its port alone, and even so no endpoint
    // may remain.
    EXPECT_TRUE(detail::cached_endpoint_ports().empty());
  });
}

TEST(Quic, ServerNameIsTheAddressText) {
  EXPECT_EQ(SocketAddress::parse("127.0.0.1:443").value().ip_text(), "127.0.0.1");
  // The brackets only set an IPv6 address apart from its port, so the bare text drops them and
  // to_string() puts them back.
  EXPECT_EQ(SocketAddress::parse("[::1]:443").value().ip_text(), "::1");
  EXPECT_EQ(SocketAddress::parse("[::1]:443").value().to_string(), "[::1]:443");
  // Only numeric addresses parse; a host name is refused and not looked up.
  EXPECT_FALSE(SocketAddress::parse("localhost:443"));
}

}  // namespace
}  // namespace tovik_transport::testing
