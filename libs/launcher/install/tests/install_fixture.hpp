/*
 * Gives each test a launcher folder under its own temporary directory, plus helpers that build
 * manifests and a bundled build to run from. Manifests are written as JSON text and go through the
 * real parser, so tests use the same type the parser yields. Paths hang off the folder's root, so
 * wiping that root resets a test.
 */
#pragma once

// A launcher folder of its own for the installer's tests, those that run
// everywhere and those that look at what is Linux's alone.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/test_support/files.hpp"
#include "base/test_support/temp_dir.hpp"
#include "launcher/folder/folder.hpp"
#include "platform/files.hpp"
#include "update/store/manifest.hpp"

namespace tovik_launcher::install::install_testing {

namespace fs = std::filesystem;
using tovik::test_support::put;

// Sixty-four copies of one character: the length of a SHA-256 in hex, so 'a' or 'b' gives a
// well-formed hash.
inline std::string hash_of(char c) { return std::string(64, c); }

// Paths go into the JSON unescaped, so a quote or backslash in one would break the parse. No paths
// gives an empty files list.
inline tovik_update::Manifest manifest(std::string_view build, std::uint64_t version,
                                       std::vector<std::string> paths = {}) {
  std::string files;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i != 0) files += ',';
    files += fmt::format(R"({{"path":"{}","sha256":"{}","size":1}})", paths[i], hash_of('a'));
  }
  return tovik_update::Manifest::parse(
             fmt::format(R"({{"build":"{}","version":{},"app":"a","files":[{}]}})", build, version, files))
      .value();
}

class InstallTest : public testing::Test {
 protected:
  tovik::test_support::TempDir temp{"tovik-install"};
  // Members initialize in declaration order: temp must precede folder, and folder must precede
  // game.
  folder::Folder folder{
      .root = temp.path(),
      .server = "realm.example:4433",
      .gateway = std::nullopt,
      .portal = "https://portal.example",
      .site = "https://portal.example",
      .platform = "win",
      .app = "tovik",
      .trust = "certificate",
      .signers = tovik_update::signing::SignerSet::from_update_pub(std::string(32, 'k')).value()};
  fs::path game = folder.game();

  // Nothing comes back when the read fails, so comparing with a string also fails for a missing
  // file.
  std::optional<std::string> file(const fs::path& path) {
    auto bytes = tovik::platform::read_capped(path, 1 << 16);
    if (!bytes) return std::nullopt;
    return *bytes;
  }
  // The bundled build b1 of `version`, carrying the game or not.
  folder::Running bundled(std::uint64_t version, bool with_game = true) {
    // The manifest lists the viewer either way; with_game decides only whether it is on disk.
    folder::Running running{.manifest = manifest("b1", version, {"tovik-viewer.exe"}),
                            .dir = folder.root / "bundled",
                            .downloaded = false};
    if (with_game) put(running.dir / "tovik-viewer.exe", "game");
    return running;
  }
};

}  // namespace tovik_launcher::install::install_testing
