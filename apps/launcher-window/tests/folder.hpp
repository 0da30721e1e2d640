#pragma once

// A launcher folder for the window program: launcher.json, the signers, the
// realm trust and the folder's own build with its game, so Folder::open and
// Running::find succeed on it.

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace tovik_launcher_window::testing {

namespace fs = std::filesystem;

// Nothing listens there: an update check fails at once.
inline constexpr std::string_view closed_portal = "http://127.0.0.1:9";

inline void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string pack_text(std::string_view build, int version) {
  return fmt::format(
      R"({{"build":"{}","version":{},"app":"pc-shell-1","files":[{{"path":"tovik-viewer.exe","sha256":"{}","size":4}}]}})",
      build, version, std::string(64, 'a'));
}

inline void make_launcher_folder(const fs::path& root, std::string_view portal = closed_portal) {
  write_file(
      root / "launcher.json",
      fmt::format(R"({{"portal":"{}","server":"127.0.0.1:9","platform":"pc","app":"pc-shell-1"}})", portal));
  write_file(root / "update.pub", std::string(32, '\x07'));
  write_file(root / "server.der", "a legacy certificate");
  write_file(root / "bundled" / "pack.json", pack_text("b1", 1));
  write_file(root / "bundled" / "tovik-viewer.exe", "game");
}

}  // namespace tovik_launcher_window::testing
