#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "launcher/game/game.hpp"
#include "launcher/game/tests/game_folder.hpp"
#include "platform/fd.hpp"
#include "platform/signals.hpp"
#include "protocol/join_ticket.hpp"

// Starts of a game client: the testbed's stand-in and /bin/true are
// programs of this system, and so are inherited descriptors, this process's
// variables and a broken pipe.

namespace tovik_launcher::game {
namespace {

using namespace testing;

TEST(GameStart, TheGameGetsItsCommandLineFolderEnvironmentAndTicket) {
  const GameFolder dir;
  const folder::Folder folder = dir.folder();
  const folder::Running running = dir.running();
  const Variable pack("TOVIK_PACK", "/somewhere/pack.json");
  const Variable root("TOVIK_LAUNCHER", "/the/launcher");
  // Descriptors of the launcher that a careless start would hand on: a lock
  // file and a socket, both without close-on-exec.
  const tovik::platform::UniqueFd lock(
      ::open((dir.dir.path() / "install.lock").c_str(), O_CREAT | O_RDWR, 0600));
  const tovik::platform::UniqueFd socket(::socket(AF_INET, SOCK_STREAM, 0));
  ASSERT_GE(lock.get(), 0);
  ASSERT_GE(socket.get(), 0);

  const tovik_protocol::account::JoinTicket ticket{.token = std::string(64, 't'), .character_id = ""};
  const std::vector<std::string> extra{"--stand-in-exit=3", "-v"};
  auto started = start(folder, running, ticket, realm, extra);
  ASSERT_TRUE(started) << started.error().to_string();
  const auto exited = wait_end(*started);
  ASSERT_TRUE(exited.has_value());
  EXPECT_EQ(exited->code, 3u);

  const auto record = stand_in::read_record(running.dir / stand_in::record_file);
  ASSERT_TRUE(record) << record.error().to_string();
  EXPECT_EQ(record->arguments, arguments(folder, running, realm, extra));
  EXPECT_EQ(record->working_folder, running.dir);
  EXPECT_EQ(record->input, R"({"token":")" + std::string(64, 't') + R"(","character_id":""})" + "\n");
  EXPECT_EQ(record->descriptors, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(record->variable("TOVIK_PACK"), std::nullopt);
  EXPECT_EQ(record->variable("TOVIK_LAUNCHER"), "/the/launcher");
}

TEST(GameStart, AGameThatQuitsAtOnceKillsNothing) {
  tovik::platform::ignore_broken_pipe();
  const GameFolder dir;
  const folder::Running running = dir.running(false);
  // A game that never reads its input; whether the ticket reached the pipe
  // before it went is the scheduler's choice, but this process lives on.
  fs::copy_file("/bin/true", running.dir / folder::game_program);
  for (int i = 0; i < 20; ++i) {
    auto started = start(dir.folder(), running, {.token = "t", .character_id = ""}, realm, {});
    if (started) {
      const auto exited = wait_end(*started);
      ASSERT_TRUE(exited.has_value());
      EXPECT_EQ(exited->code, 0u);
    } else {
      EXPECT_EQ(started.error().os_error(), EPIPE) << started.error().to_string();
    }
  }
}

}  // namespace
}  // namespace tovik_launcher::game
