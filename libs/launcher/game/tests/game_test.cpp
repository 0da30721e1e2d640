#include "launcher/game/game.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "base/test_support/temp_dir.hpp"
#include "base/test_support/wait.hpp"
#include "platform/fd.hpp"
#include "platform/signals.hpp"
#include "protocol/join_ticket.hpp"
#include "testbed/game/game.hpp"

namespace tovik_launcher::game {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace stand_in = tovik::testbed::game;
using tovik_transport::SocketAddress;

struct GameFolder {
  tovik::test_support::TempDir dir{"game"};

  folder::Folder folder(std::optional<std::string> gateway = std::nullopt) const {
    return folder::Folder{
        .root = dir.path(),
        .server = "realm.example:5000",
        .gateway = std::move(gateway),
        .portal = "http://127.0.0.1:8123",
        .site = "http://127.0.0.1:8123",
        .platform = "test",
        .app = "pc-shell-2",
        .trust = "",
        .signers = tovik_update::signing::SignerSet::from_update_pub(std::string(32, 7)).value()};
  }
  // The build b7 whose game client is the stand-in, unless `with_game` is off.
  folder::Running running(bool with_game = true) const {
    const std::string manifest = fmt::format(
        R"({{"build":"b7","version":3,"app":"pc-shell-2","files":[{{"path":"{}","sha256":"{}","size":4}}]}})",
        folder::game_program, std::string(64, 'a'));
    folder::Running r{.manifest = tovik_update::Manifest::parse(manifest).value(),
                      .dir = dir.path() / "game" / "builds" / "b7",
                      .downloaded = true};
    fs::create_directories(r.dir);
    if (with_game) fs::copy_file(TOVIK_STAND_IN_GAME, r.dir / folder::game_program);
    return r;
  }
};

const SocketAddress realm = SocketAddress::parse("127.0.0.1:5000").value();

// Sets a variable of this process for one test and puts it back.
class Variable {
 public:
  Variable(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~Variable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::optional<tovik::platform::Exited> wait_end(tovik::platform::PolledChild& child) {
  std::optional<tovik::platform::Exited> ended;
  tovik::test_support::wait_until(
      [&] {
        auto exited = child.try_wait();
        if (exited) ended = *exited;
        return !exited || ended.has_value();
      },
      std::chrono::steady_clock::now() + 10s);
  return ended;
}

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

TEST(GameStart, AMissingGameCannotStart) {
  const GameFolder dir;
  const folder::Running running = dir.running(false);
  auto started = start(dir.folder(), running, {.token = "t", .character_id = ""}, realm, {});
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().to_string().starts_with("cannot start " +
                                                      (running.dir / folder::game_program).string() + ": "))
      << started.error().to_string();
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
