#pragma once

// A launcher folder of the game tests, with the build b7 whose game client
// is the testbed's stand-in, and the realm address the game is given. The
// tests take these names, and the ones they all use, at once:
//
//   using namespace testing;

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "base/test_support/temp_dir.hpp"
#include "base/test_support/variable.hpp"
#include "base/test_support/wait.hpp"
#include "launcher/game/game.hpp"
#include "testbed/game/game.hpp"

namespace tovik_launcher::game::testing {

namespace fs = std::filesystem;
namespace stand_in = tovik::testbed::game;
using tovik::test_support::Variable;

struct GameFolder {
  tovik::test_support::TempDir dir{"game"};
  // The launcher folder: the temporary folder, or `below` under it.
  std::filesystem::path root;

  explicit GameFolder(const std::filesystem::path& below = {}) : root(dir.path() / below) {
    std::filesystem::create_directories(root);
  }

  folder::Folder folder(std::optional<std::string> gateway = std::nullopt) const {
    return folder::Folder{
        .root = root,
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
                      .dir = root / "game" / "builds" / "b7",
                      .downloaded = true};
    std::filesystem::create_directories(r.dir);
    if (with_game) std::filesystem::copy_file(TOVIK_STAND_IN_GAME, r.dir / folder::game_program);
    return r;
  }
};

// How the started game ended, waiting up to 20 s; nothing if it did not.
inline std::optional<tovik::platform::Exited> wait_end(tovik::platform::PolledChild& child) {
  std::optional<tovik::platform::Exited> ended;
  tovik::test_support::wait_until(
      [&] {
        auto exited = child.try_wait();
        if (exited) ended = *exited;
        return !exited || ended.has_value();
      },
      std::chrono::steady_clock::now() + std::chrono::seconds(20));
  return ended;
}

inline const tovik_transport::SocketAddress realm =
    tovik_transport::SocketAddress::parse("127.0.0.1:5000").value();

}  // namespace tovik_launcher::game::testing
