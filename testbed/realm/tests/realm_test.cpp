/*
 * Runs real servers on loopback, mostly against a real client, and checks how scripts play on each
 * stream and past their last step, and that start() reports bad options. The connecting tests make
 * a CA and a leaf, give the client the CA as its trust, open streams and trade frames. The server
 * works on another thread, so its view is read through seen() or wait_until().
 */
#include "testbed/realm/realm.hpp"

#include <gtest/gtest.h>

#include "realm-trust/trust.hpp"
#include "testbed/certs/certs.hpp"
#include "transport/quic.hpp"

namespace tovik::testbed::realm {
namespace {

using namespace std::chrono_literals;
namespace tt = tovik_transport;

// Each half has a single fault. The first has a good default address but another certificate's
// key; the second has the right key, so only the address can fail. start() takes the options by
// value, so the same object serves twice.
TEST(RealmServer, RefusesAKeyThatIsNotTheCertificates) {
  const auto a = make_self_signed({"127.0.0.1"}).value();
  const auto b = make_self_signed({"127.0.0.1"}).value();
  Options options;
  options.cert_pem = a.pem;
  options.key_pem = b.key.pem;
  EXPECT_FALSE(Server::start(options));
  options.key_pem = a.key.pem;
  options.listen = "not an address";
  EXPECT_FALSE(Server::start(options));
}

TEST(RealmServer, PlaysTheScriptOnEveryStream) {
  const auto ca = make_ca().value();
  const auto leaf = make_leaf(ca, {"127.0.0.1"}).value();
  Options options;
  options.cert_pem = leaf.pem;
  options.key_pem = leaf.key.pem;
  options.script = {Receive{}, Send{"one"}, Receive{}, Send{"two"}};
  auto server = Server::start(options).value();
  const std::string trust = tovik_realm_trust::Trust::encode({{}, std::nullopt, ca.der});
  auto [endpoint, pending] = tt::client_connect(server->address(), trust).value();
  auto link = pending.wait(tt::Clock::now() + tt::connect_deadline).value();
  // The second round opens a new stream on the same connection and must get "one" again. If the
  // position were kept per connection, the script would be over by then and the client would wait
  // in vain.
  for (int round = 0; round < 2; ++round) {
    auto [send, recv] = link.open_bi(tt::Clock::now() + 5s).value();
    ASSERT_TRUE(tt::send_bytes(send, "a", tt::Clock::now() + tt::frame_deadline));
    EXPECT_EQ(tt::receive_bytes(recv, tt::Clock::now() + tt::frame_deadline).value(), "one");
    ASSERT_TRUE(tt::send_bytes(send, "b", tt::Clock::now() + tt::frame_deadline));
    EXPECT_EQ(tt::receive_bytes(recv, tt::Clock::now() + tt::frame_deadline).value(), "two");
  }
  // No wait is needed: the server records "b" before it queues "two", which the client has already
  // received.
  EXPECT_EQ(server->seen().frames, (std::vector<std::string>{"a", "b", "a", "b"}));
}

TEST(RealmServer, RepliesToAFrameByWhatItSays) {
  const auto ca = make_ca().value();
  const auto leaf = make_leaf(ca, {"127.0.0.1"}).value();
  Options options;
  options.cert_pem = leaf.pem;
  options.key_pem = leaf.key.pem;
  // The Send after the Reply needs no further frame: "ab" brings "abab" and then "after" on the
  // same stream.
  options.script = {Reply{[](const std::string& frame) { return frame + frame; }}, Send{"after"}};
  auto server = Server::start(options).value();
  const std::string trust = tovik_realm_trust::Trust::encode({{}, std::nullopt, ca.der});
  auto [endpoint, pending] = tt::client_connect(server->address(), trust).value();
  auto link = pending.wait(tt::Clock::now() + tt::connect_deadline).value();
  // Each text gets a stream of its own, so both meet the Reply as step 0.
  for (const std::string said : {"ab", "xyz"}) {
    auto [send, recv] = link.open_bi(tt::Clock::now() + 5s).value();
    ASSERT_TRUE(tt::send_bytes(send, said, tt::Clock::now() + tt::frame_deadline));
    EXPECT_EQ(tt::receive_bytes(recv, tt::Clock::now() + tt::frame_deadline).value(), said + said);
    EXPECT_EQ(tt::receive_bytes(recv, tt::Clock::now() + tt::frame_deadline).value(), "after");
  }
  EXPECT_EQ(server->seen().frames, (std::vector<std::string>{"ab", "xyz"}));
}

TEST(RealmServer, AReplyThatEndsTheScriptAnswersEveryFurtherFrame) {
  const auto ca = make_ca().value();
  const auto leaf = make_leaf(ca, {"127.0.0.1"}).value();
  Options options;
  options.cert_pem = leaf.pem;
  options.key_pem = leaf.key.pem;
  // The Receive takes "hello" without an answer. "0" then meets the Reply as a scripted step, and
  // from "1" on the script is over and its last step is used again.
  options.script = {Receive{}, Reply{[](const std::string& frame) { return "re:" + frame; }}};
  auto server = Server::start(options).value();
  const std::string trust = tovik_realm_trust::Trust::encode({{}, std::nullopt, ca.der});
  auto [endpoint, pending] = tt::client_connect(server->address(), trust).value();
  auto link = pending.wait(tt::Clock::now() + tt::connect_deadline).value();
  auto [send, recv] = link.open_bi(tt::Clock::now() + 5s).value();
  ASSERT_TRUE(tt::send_bytes(send, "hello", tt::Clock::now() + tt::frame_deadline));
  // Far more frames than any fixed run of Reply steps would have covered.
  constexpr int frames = 40;
  for (int i = 0; i < frames; ++i) {
    const std::string said = std::to_string(i);
    ASSERT_TRUE(tt::send_bytes(send, said, tt::Clock::now() + tt::frame_deadline)) << i;
    // ASSERT ends the test at the first missing answer, where EXPECT would sit through the
    // deadline for each frame left. The index tells which frame it was.
    ASSERT_EQ(tt::receive_bytes(recv, tt::Clock::now() + tt::frame_deadline).value(), "re:" + said) << i;
  }
  // 41 frames: the hello and the 40 answered ones.
  EXPECT_EQ(server->seen().frames.size(), std::size_t{frames + 1});
}

TEST(RealmServer, AScriptThatEndsOtherwiseOnlyRecordsFurtherFrames) {
  const auto ca = make_ca().value();
  const auto leaf = make_leaf(ca, {"127.0.0.1"}).value();
  Options options;
  options.cert_pem = leaf.pem;
  options.key_pem = leaf.key.pem;
  // "a" meets the Reply and "b" the Receive. "c" comes after the end, where the last step is no
  // Reply, so it is only recorded.
  options.script = {Reply{[](const std::string& frame) { return "re:" + frame; }}, Receive{}};
  auto server = Server::start(options).value();
  const std::string trust = tovik_realm_trust::Trust::encode({{}, std::nullopt, ca.der});
  auto [endpoint, pending] = tt::client_connect(server->address(), trust).value();
  auto link = pending.wait(tt::Clock::now() + tt::connect_deadline).value();
  auto [send, recv] = link.open_bi(tt::Clock::now() + 5s).value();
  // All three are sent before anything is read, so the server may find several frames in its
  // buffer at once and has to part them by their lengths.
  for (const std::string said : {"a", "b", "c"}) {
    ASSERT_TRUE(tt::send_bytes(send, said, tt::Clock::now() + tt::frame_deadline));
  }
  EXPECT_EQ(tt::receive_bytes(recv, tt::Clock::now() + tt::frame_deadline).value(), "re:a");
  // "b" and "c" bring no answer that would show they have arrived, so the test waits for the
  // count. Only then does the silence checked below mean that they were left unanswered, and not
  // that they were still on their way.
  ASSERT_TRUE(server->wait_until([](const Seen& s) { return s.frames.size() == 3; }, tt::Clock::now() + 5s));
  // Nothing but the one reply came back.
  EXPECT_FALSE(tt::receive_bytes(recv, tt::Clock::now() + 300ms).has_value());
}

}  // namespace
}  // namespace tovik::testbed::realm
