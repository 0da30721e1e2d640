#pragma once

// A launcher folder of the game tests, with the build b7 whose game client
// is the testbed's stand-in, and the realm address the game is given.

#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "base/test_support/temp_dir.hpp"
#include "launcher/game/game.hpp"

namespace tovik_launcher::game::testing {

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
    std::filesystem::create_directories(r.dir);
    if (with_game) std::filesystem::copy_file(TOVIK_STAND_IN_GAME, r.dir / folder::game_program);
    return r;
  }
};

inline const tovik_transport::SocketAddress realm =
    tovik_transport::SocketAddress::parse("127.0.0.1:5000").value();

}  // namespace tovik_launcher::game::testing
