#include "transport/quic.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "transport/tests/fixture.hpp"
#include "transport/frame.hpp"

namespace tovik_transport::testing {
namespace {

using tovik::Kind;

SocketAddress loopback4(std::uint16_t port) { return SocketAddress::parse(fmt::format("127.0.0.1:{}", port)).value(); }

TEST(Quic, ExchangesFramesAndTheCloseReachesTheServer) {
  auto server = serve(certs().realm.v4, {tr::Receive{}, tr::Send{R"({"type":"Ok"})"}});
  auto link = connect(server->address(), ca_trust());
  ASSERT_TRUE(link) << link.error().to_string();
  auto [send, recv] = link->open_bi().value();
  ASSERT_TRUE(send_bytes(send, R"({"type":"AccountHello"})"));
  auto answer = receive_bytes(recv);
  ASSERT_TRUE(answer) << answer.error().to_string();
  EXPECT_EQ(*answer, R"({"type":"Ok"})");
  link->close(0, "account control complete");
  EXPECT_TRUE(link->closed(Clock::now() + 1s));
  ASSERT_TRUE(server->wait_for([](const tr::Seen& s) { return !s.closes.empty(); }, 5s));
  const tr::Seen seen = server->seen();
  EXPECT_EQ(seen.frames, std::vector<std::string>{R"({"type":"AccountHello"})"});
  EXPECT_EQ(seen.handshakes, 1);
  ASSERT_EQ(seen.closes.size(), 1u);
  EXPECT_TRUE(seen.closes[0].application);
  EXPECT_EQ(seen.closes[0].code, 0u);
  EXPECT_EQ(seen.closes[0].reason, "account control complete");
}

}  // namespace
}  // namespace tovik_transport::testing
