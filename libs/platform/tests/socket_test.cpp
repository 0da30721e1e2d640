/*
 * Exercises socket addresses, name lookup, TCP streams, UDP datagrams and waiting, all over real
 * sockets on the local machine. Sockets are bound to port 0 where the system is to choose one, and
 * local_address then tells which. Calls that may find nothing to do return an optional inside
 * their result: an error, an empty optional and a count of 0 are three different outcomes, and the
 * stream tests tell them apart. Deadlines bound the waits, so a fault shows as a failure rather
 * than a hang.
 */
#include "platform/socket.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/system_error.hpp"
#include "platform/tests/loopback.hpp"

namespace tovik::platform {
namespace {

using namespace std::chrono_literals;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

SocketAddress loopback(std::uint16_t port) { return SocketAddress::of_ip("127.0.0.1", port).value(); }

std::uint16_t port_of(const Socket& socket) { return local_address(socket).value().port(); }

TEST(SocketAddress, ParsesNumericAddressesOnly) {
  struct Case {
    std::string_view text;
    bool valid;
    std::string_view shown;
  };
  // Ports end at 65535, so 65536 is refused. The shown text is the shortest form:
  // "2001:db8:0:0::1" comes back as "2001:db8::1".
  const Case cases[] = {
      {"127.0.0.1:80", true, "127.0.0.1:80"},
      {"[::1]:443", true, "[::1]:443"},
      {"[2001:db8:0:0::1]:0", true, "[2001:db8::1]:0"},
      {"0.0.0.0:65535", true, "0.0.0.0:65535"},
      {"127.0.0.1:65536", false, ""},
      {"127.0.0.1:", false, ""},
      {"127.0.0.1:+1", false, ""},
      {"127.0.0.1", false, ""},
      {"localhost:80", false, ""},
      {"::1:80", false, ""},          // IPv6 needs its brackets
      {"[127.0.0.1]:80", false, ""},  // and IPv4 takes none
      {"[::1]", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    const auto parsed = SocketAddress::parse(c.text);
    ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(parsed->to_string(), c.shown) << c.text;
      // The text an address gives must parse back to an equal address.
      EXPECT_EQ(SocketAddress::parse(parsed->to_string()).value(), *parsed) << c.text;
    } else {
      EXPECT_EQ(parsed.error().message(), fmt::format("invalid socket address: {}", c.text));
    }
  }
}

TEST(SocketAddress, PartsAndEquality) {
  const SocketAddress v4 = SocketAddress::parse("10.1.2.3:7").value();
  EXPECT_FALSE(v4.is_ipv6());
  EXPECT_EQ(v4.port(), 7);
  EXPECT_EQ(v4.ip_text(), "10.1.2.3");
  EXPECT_EQ(std::vector(v4.ip_bytes().begin(), v4.ip_bytes().end()),
            (std::vector<std::uint8_t>{10, 1, 2, 3}));
  // The last two groups are ffff and 0001, so byte 15 is 1.
  const SocketAddress v6 = SocketAddress::of_ip("::ffff:1", 7).value();
  EXPECT_TRUE(v6.is_ipv6());
  EXPECT_EQ(v6.ip_bytes().size(), 16u);
  EXPECT_EQ(v6.ip_bytes()[15], 1);
  EXPECT_NE(v4, v6);
  EXPECT_NE(v4, SocketAddress::parse("10.1.2.3:8").value());
  EXPECT_NE(v4, SocketAddress::parse("10.1.2.4:7").value());
  // An address rebuilt from its raw system form and length is equal too.
  EXPECT_EQ(v4, SocketAddress(v4.get(), v4.length()));
  EXPECT_FALSE(SocketAddress::of_ip("example.com", 1));
  // Some system parsers accept three parts as a short form; here all four are needed.
  EXPECT_FALSE(SocketAddress::of_ip("1.2.3", 1));
}

TEST(Resolve, NumericAndNamedHosts) {
  const auto numeric = resolve("127.0.0.1", 8080);
  ASSERT_TRUE(numeric) << numeric.error().to_string();
  ASSERT_FALSE(numeric->empty());
  EXPECT_EQ(numeric->front(), loopback(8080));

  const auto named = resolve("localhost", 9);
  ASSERT_TRUE(named) << named.error().to_string();
  ASSERT_FALSE(named->empty());
  // A name may have several addresses of either family, so only the port is sure.
  for (const SocketAddress& a : *named) EXPECT_EQ(a.port(), 9) << a.to_string();

  // The .invalid domain is reserved and never resolves.
  const auto unknown = resolve("no-such-host.invalid", 80);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind(), Kind::system_io);
  EXPECT_TRUE(unknown.error().message().starts_with("failed to look up address information: "))
      << unknown.error().to_string();
}

TEST(Stream, ConnectsSendsAndSeesTheEnd) {
  const Socket listener = listen_loopback().value();
  const SocketAddress address = local_address(listener).value();
  EXPECT_EQ(address.ip_text(), "127.0.0.1");
  EXPECT_NE(address.port(), 0);
  // Nobody waits yet.
  const auto none = accept(listener);
  ASSERT_TRUE(none) << none.error().to_string();
  EXPECT_FALSE(*none);

  // A listener that has not accepted yet has completed the handshake: no
  // timeout.
  auto client = connect(address, Clock::now() + 5s);
  ASSERT_TRUE(client) << client.error().to_string();
  std::optional<Socket> server;
  // accept returns at once when nobody waits, so it is asked again until the connection shows up.
  for (const auto until = Clock::now() + 5s; !server && Clock::now() < until;) {
    server = accept(listener).value();
  }
  ASSERT_TRUE(server);

  // The accepted stream does not block; the client's does.
  std::array<std::uint8_t, 16> buffer{};
  // An empty optional means no bytes yet; the end of the stream is a count of 0, as at the end of
  // this test.
  const auto nothing = receive_some(*server, buffer);
  ASSERT_TRUE(nothing) << nothing.error().to_string();
  EXPECT_FALSE(*nothing);

  EXPECT_EQ(send_some(*client, bytes_of("hello")).value(), 5u);
  // Closes the sending direction alone, which is what lets the server read an end after the five
  // bytes.
  ASSERT_TRUE(shutdown_send(*client));
  Readable input{&*server};
  ASSERT_EQ(wait_readable(std::span(&input, 1), 5s).value(), 1u);
  EXPECT_TRUE(input.ready);
  // Bytes first, then the end.
  EXPECT_EQ(receive_some(*server, buffer).value(), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), 5), "hello");
  EXPECT_EQ(receive_some(*server, buffer).value(), 0u);
}

TEST(Stream, SendingToAGonePeerIsAnErrorNotASignal) {
  auto [ours, theirs] = stream_pair().value();
  theirs.close();
  // The first send may still be taken in before the peer's reset comes
  // back (it always is on Windows); a later one fails.
  const std::string big(1 << 16, 'x');
  // The loop stops at the first error, or at the deadline if sends go on succeeding.
  const auto deadline = Clock::now() + 5s;
  auto sent = send_some(ours, bytes_of(big));
  while (sent && Clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
    sent = send_some(ours, bytes_of(big));
  }
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind(), Kind::system_io);
}

TEST(Stream, ConnectFailures) {
  // Refused: the port had a listener, which is gone.
  std::uint16_t closed_port = 0;
  {
    // Closed at the end of this block, which leaves a port number that nobody listens on.
    const Socket gone = listen_loopback().value();
    closed_port = port_of(gone);
  }
  const auto refused = connect(loopback(closed_port), Clock::now() + 5s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), Kind::system_io);
  EXPECT_NE(refused.error().message().find("refused"), std::string::npos) << refused.error().to_string();

  // A handshake that never completes ends at the deadline.
  const test_support::FullListener full;
  const auto started = Clock::now();
  // The deadline counts from started, so giving up before 300ms would be too early; the bound of
  // 3s leaves room for a slow machine.
  const auto hung = connect(loopback(full.port), started + 300ms);
  ASSERT_FALSE(hung);
  EXPECT_EQ(failure_of(hung.error()), Failure::timed_out) << hung.error().to_string();
  EXPECT_GE(Clock::now() - started, 300ms);
  EXPECT_LT(Clock::now() - started, 3s);

  // A deadline that has passed already fails at once.
  const auto late = connect(loopback(full.port), Clock::now() - 1s);
  ASSERT_FALSE(late);
  EXPECT_EQ(failure_of(late.error()), Failure::timed_out) << late.error().to_string();
}

TEST(Stream, ReceiveTimeoutEndsAWaitWithNothing) {
  auto [ours, theirs] = stream_pair().value();
  EXPECT_EQ(receive_timeout(ours), std::nullopt);
  ASSERT_TRUE(set_timeouts(ours, 100ms, 1s));
  EXPECT_EQ(receive_timeout(ours), 100ms);
  const auto started = Clock::now();
  std::array<std::uint8_t, 8> buffer{};
  const auto n = receive_some(ours, buffer);
  // Running out of time is no error here: the call succeeds and holds nothing.
  ASSERT_TRUE(n) << n.error().to_string();
  EXPECT_FALSE(*n);
  // Slightly under the 100ms asked for, as timers and clocks may differ a little.
  EXPECT_GE(Clock::now() - started, 90ms);
  EXPECT_LT(Clock::now() - started, 3s);
}

class Datagrams : public testing::TestWithParam<std::string_view> {};

TEST_P(Datagrams, RoundTripWithTheSendersAddress) {
  auto a = bind_udp(SocketAddress::parse(GetParam()).value());
  if (!a && GetParam().starts_with("[")) GTEST_SKIP() << "no IPv6 loopback: " << a.error().to_string();
  ASSERT_TRUE(a) << a.error().to_string();
  const Socket b = bind_udp(SocketAddress::parse(GetParam()).value()).value();
  const SocketAddress from_a = local_address(*a).value();
  const SocketAddress to_b = local_address(b).value();
  EXPECT_NE(to_b.port(), 0);

  std::array<std::uint8_t, 4> small{};
  SocketAddress sender;
  EXPECT_FALSE(receive_datagram(b, small, sender).value()) << "nothing was sent yet";

  EXPECT_EQ(send_datagram(*a, bytes_of("datagram"), to_b).value(), 8u);
  Readable input{&b};
  ASSERT_EQ(wait_readable(std::span(&input, 1), 5s).value(), 1u);
  // A buffer too small gets the front of the datagram; the rest is lost.
  EXPECT_EQ(receive_datagram(b, small, sender).value(), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(small.data()), 4), "data");
  EXPECT_EQ(sender, from_a);
  // The remaining "gram" is not handed out by a second call.
  EXPECT_FALSE(receive_datagram(b, small, sender).value());
}

INSTANTIATE_TEST_SUITE_P(Families, Datagrams, testing::Values("127.0.0.1:0", "[::1]:0"));

TEST(Wait, TimesOutWithNothingReady) {
  auto [ours, theirs] = stream_pair().value();
  // An empty socket may stand in the list; it is never ready and does not spoil the wait for the
  // others.
  const Socket none;
  Readable waits[] = {{&ours}, {&none}};
  const auto started = Clock::now();
  EXPECT_EQ(wait_readable(waits, 100ms).value(), 0u);
  EXPECT_GE(Clock::now() - started, 90ms);
  EXPECT_FALSE(waits[0].ready);
  EXPECT_FALSE(waits[1].ready);
}

TEST(Wait, WakeEndsAnotherThreadsWait) {
  const Wake wake;
  auto [ours, theirs] = stream_pair().value();
  Readable waits[] = {{&ours}, {&wake.socket()}};
  const auto started = Clock::now();
  std::thread other([&] {
    std::this_thread::sleep_for(50ms);
    wake.signal();
    // Two signals still make one ready entry, and a single clear takes back both.
    wake.signal();
  });
  const auto ready = wait_readable(waits, 10s);
  // Joined before the first ASSERT, since leaving the test with a joinable thread would end the
  // whole program.
  other.join();
  ASSERT_TRUE(ready) << ready.error().to_string();
  EXPECT_EQ(*ready, 1u);
  EXPECT_FALSE(waits[0].ready);
  EXPECT_TRUE(waits[1].ready);
  // Well under the 10s allowed, so it was the signal that ended the wait.
  EXPECT_LT(Clock::now() - started, 5s);

  // Cleared, it waits again; however many signals came before.
  wake.clear();
  // A timeout of 0ms looks at the present state without waiting.
  EXPECT_EQ(wait_readable(waits, 0ms).value(), 0u);
  wake.signal();
  EXPECT_EQ(wait_readable(waits, 0ms).value(), 1u);
}

}  // namespace
}  // namespace tovik::platform
