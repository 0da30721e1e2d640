#include "launcher/game/game.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "launcher/game/tests/game_folder.hpp"
#include "protocol/join_ticket.hpp"

namespace tovik_launcher::game {
namespace {

namespace fs = std::filesystem;
using testing::GameFolder;
using testing::realm;
using tovik_transport::SocketAddress;

TEST(GameArguments, FixedArgumentsThenTheExtraOnes) {
  const GameFolder dir;
  const fs::path root = dir.dir.path();
  const folder::Running running = dir.running(false);
  const std::vector<std::string> fixed{"--gameplay", "--session-stdin",
                                       "--server",   "127.0.0.1:5000",
                                       "--cert",     (root / "server.der").string(),
                                       "--settings", (root / "game" / "viewer-settings.json").string(),
                                       "--crashes",  (root / "game" / "crashes").string(),
                                       "--build",    "b7",
                                       "--portal",   "http://127.0.0.1:8123"};
  EXPECT_EQ(arguments(dir.folder(), running, realm, {}), fixed);

  std::vector<std::string> with_gateway = fixed;
  with_gateway.insert(with_gateway.end(), {"--gateway", "127.0.0.1:5000", "--server", "-x", ""});
  EXPECT_EQ(arguments(dir.folder("gateway.example:1"), running, realm, {"--server", "-x", ""}), with_gateway);

  const auto v6 = arguments(dir.folder("g:1"), running, SocketAddress::parse("[::1]:443").value(), {});
  ASSERT_EQ(v6.size(), 16u);
  EXPECT_EQ(v6[3], "[::1]:443");
  EXPECT_EQ(v6[15], "[::1]:443");
}

TEST(GameStart, AMissingGameCannotStart) {
  const GameFolder dir;
  const folder::Running running = dir.running(false);
  auto started = start(dir.folder(), running, {.token = "t", .character_id = ""}, realm, {});
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().to_string().starts_with("cannot start " +
                                                      (running.dir / folder::game_program).string() + ": "))
      << started.error().to_string();
}

}  // namespace
}  // namespace tovik_launcher::game
