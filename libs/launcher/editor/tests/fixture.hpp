#pragma once

// A launcher folder whose running build b1 (version 1) has the game, a map
// checkout with the world "w", and a testbed portal that serves b1's world
// editor, signed by a kit signer the folder trusts. The editor program is a
// small script that runs the stand-in game client, so a release stays small.

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/test_support/files.hpp"
#include "base/test_support/temp_dir.hpp"
#include "launcher/context.hpp"
#include "launcher/folder/folder.hpp"
#include "platform/files.hpp"
#include "testbed/portal/portal.hpp"
#include "testbed/signing/release.hpp"
#include "update/signing/tests/kit_signers.hpp"

namespace tovik_launcher::editor::testing {

namespace fs = std::filesystem;
using tovik::test_support::bytes_of;
using tovik::test_support::put;
namespace kit = tovik::testbed::signing;
using namespace std::chrono_literals;

inline std::string read(const fs::path& path) { return tovik::platform::read_capped(path, 1 << 24).value(); }

struct Lines {
  std::mutex mutex;
  std::vector<std::string> lines;
};

class EditorFolder {
 public:
  static const kit::Signer& signer() {
    static const kit::Signer s = kit::ed25519_signer("editor-release").value();
    return s;
  }

  EditorFolder() {
    portal = tovik::testbed::Portal::start({}).value();
    folder.portal = portal->address();
    folder.portal_address = tovik_update::http::Portal::parse(folder.portal);
    context.portal.deadlines.connect = 2s;
    context.diagnostics = [lines = lines_](std::string_view line) {
      const std::lock_guard lock(lines->mutex);
      lines->lines.emplace_back(line);
    };
    for (const kit::BuildFile& f : game_options().files) put(running.dir / f.path, f.content);
    fs::create_directories(map / "assets" / "world");
    put(map / "assets" / "world" / "w.json", "{}");
  }

  // The running game build: its client and a data file the editor shares.
  static kit::ReleaseOptions game_options() {
    kit::ReleaseOptions o;
    o.build = "b1";
    o.version = 1;
    o.app = "pc-shell-1";
    o.files = {{"tovik-viewer.exe", "the game client"}, {"shared.pak", bytes_of('s', 200'000)}};
    return o;
  }

  // The editor of b1: the program, the shared file, one content under two
  // paths, and a file of its own.
  // The editor's program: a script that runs the stand-in where a program
  // may be a script; the stand-in itself on Windows, which runs none.
  static std::string editor_program() {
    if constexpr (std::is_same_v<fs::path::value_type, wchar_t>) {
      return tovik::platform::read_capped(TOVIK_STAND_IN_GAME, 1 << 26).value();
    } else {
      return fmt::format("#!/bin/sh\nexec '{}' \"$@\"\n", TOVIK_STAND_IN_GAME);
    }
  }

  static kit::ReleaseOptions editor_options() {
    kit::ReleaseOptions o = game_options();
    o.files = {{"tovik-viewer.exe", editor_program()},
               {"shared.pak", bytes_of('s', 200'000)},
               {"tools/a.dat", bytes_of('a', 150'000)},
               {"tools/copy.dat", bytes_of('a', 150'000)},
               {"tools/big.dat", bytes_of('b', 1'500'000)}};
    return o;
  }

  kit::SignedRelease publish(const kit::ReleaseOptions& options) const {
    kit::SignedRelease r = kit::editor_release(signer(), options).value();
    kit::publish_editor(*portal, r);
    return r;
  }

  // The store files asked of the portal, by hash.
  std::vector<std::string> file_requests() const {
    std::vector<std::string> out;
    for (const auto& r : portal->requests()) {
      if (r.target.starts_with("/files/")) out.push_back(r.target.substr(7));
    }
    return out;
  }

  std::vector<std::string> lines() const {
    const std::lock_guard lock(lines_->mutex);
    return lines_->lines;
  }

  tovik::test_support::TempDir temp{"tovik-editor"};
  fs::path root = temp.path();
  fs::path map = root / "map";
  std::unique_ptr<tovik::testbed::Portal> portal;
  folder::Folder folder{.root = root,
                        .server = "",
                        .gateway = std::nullopt,
                        .portal = "",
                        .site = "",
                        .platform = "pc",
                        .app = "pc-shell-1",
                        .trust = "",
                        .signers = tovik_update::signing::testing::set_of({signer()})};
  folder::Running running{.manifest = tovik_update::Manifest::parse(kit::pack_of(game_options())).value(),
                          .dir = root / "game" / "builds" / "b1",
                          .downloaded = true};
  Context context;

 private:
  std::shared_ptr<Lines> lines_ = std::make_shared<Lines>();
};

}  // namespace tovik_launcher::editor::testing
