/*
 * Compares the command line that arguments() builds with a list written out by hand, then starts
 * real processes and compares what they recorded with what was sent. GameFolder makes a fresh
 * launcher folder for each test, and copies the testbed's game into the build only where the test
 * has to run it. The started game leaves its record in the build's folder, so the tests wait for
 * its end before they read it. Later tests take their expected command line from arguments()
 * itself, which leaves its content to the first test.
 */
#include "launcher/game/game.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "launcher/game/tests/game_folder.hpp"
#include "protocol/join_ticket.hpp"

namespace tovik_launcher::game {
namespace {

using namespace testing;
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
  // The folder's gateway only makes the option appear: its value is the address passed in, not
  // gateway.example:1. The extra --server stays a second one and the empty string stays an
  // argument.
  with_gateway.insert(with_gateway.end(), {"--gateway", "127.0.0.1:5000", "--server", "-x", ""});
  EXPECT_EQ(arguments(dir.folder("gateway.example:1"), running, realm, {"--server", "-x", ""}), with_gateway);

  const auto v6 = arguments(dir.folder("g:1"), running, SocketAddress::parse("[::1]:443").value(), {});
  // Fourteen fixed arguments and the gateway pair make 16, so index 3 is the value of --server and
  // 15 that of --gateway.
  ASSERT_EQ(v6.size(), 16u);
  EXPECT_EQ(v6[3], "[::1]:443");
  EXPECT_EQ(v6[15], "[::1]:443");
}

TEST(GameStart, AMissingGameCannotStart) {
  const GameFolder dir;
  // The build's folder exists but holds no program, so the missing program is what stops the
  // start.
  const folder::Running running = dir.running(false);
  auto started = start(dir.folder(), running, {.token = "t", .character_id = ""}, realm, {});
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().to_string().starts_with("cannot start " +
                                                      (running.dir / folder::game_program).string() + ": "))
      << started.error().to_string();
}

// The player's --game-arg values reach the game as they were typed, however
// the system has to carry them (on Windows, one quoted command line).
TEST(GameStart, ArgumentsArriveUnchanged) {
  const GameFolder dir;
  const folder::Folder folder = dir.folder();
  const folder::Running running = dir.running();
  // Backslashes matter most where a quote follows, their own or the closing one, as in the value
  // that ends in one and holds a space. The last value sets the exit code expected below.
  const std::vector<std::string> extra{
      "with space", "\"quoted\" 'too'", "trailing\\",      "two\\\\",   "",       "C:\\Program Files\\",
      "a\\\"b",     "\\\\\"",           "Zoë Ångström 字", "tab\there", "%PATH%", "--stand-in-exit=0"};
  auto started = start(folder, running, {.token = "t", .character_id = ""}, realm, extra);
  ASSERT_TRUE(started) << started.error().to_string();
  const auto exited = wait_end(*started);
  ASSERT_TRUE(exited.has_value());
  EXPECT_EQ(exited->code, 0u);
  const auto record = stand_in::read_record(running.dir / stand_in::record_file);
  ASSERT_TRUE(record) << record.error().to_string();
  EXPECT_EQ(record->arguments, arguments(folder, running, realm, extra));
  EXPECT_EQ(record->working_folder, running.dir);
  EXPECT_EQ(record->input, "{\"token\":\"t\",\"character_id\":\"\"}\n");
}

// A player's launcher folder under a name that is not ASCII.
TEST(GameStart, FromAFolderWithANameBeyondAscii) {
  // The u8 literal has the path read as UTF-8 on each system, whatever its narrow encoding is.
  const GameFolder dir(fs::path(u8"Zoë Ångström") / "Corravel");
  const folder::Folder folder = dir.folder();
  const folder::Running running = dir.running();
  auto started = start(folder, running, {.token = "t", .character_id = ""}, realm, {});
  ASSERT_TRUE(started) << started.error().to_string();
  const auto exited = wait_end(*started);
  ASSERT_TRUE(exited.has_value());
  EXPECT_EQ(exited->code, 0u);
  const auto record = stand_in::read_record(running.dir / stand_in::record_file);
  ASSERT_TRUE(record) << record.error().to_string();
  EXPECT_EQ(record->working_folder, running.dir);
  EXPECT_EQ(record->arguments, arguments(folder, running, realm, {}));
}

}  // namespace
}  // namespace tovik_launcher::game
