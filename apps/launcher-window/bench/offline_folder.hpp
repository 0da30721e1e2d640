#pragma once

// The launcher folder the window benchmarks start in: its portal and realm
// answer nothing and its own build has the game, so the window opens on the
// installed build, settles on Offline and then idles.

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace tovik::bench {

// Benchmarks link no test framework, so not test_support::put.
inline void put(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline void make_offline_folder(const std::filesystem::path& root) {
  put(root / "launcher.json",
      R"({"portal":"http://127.0.0.1:9","server":"127.0.0.1:9","platform":"pc","app":"pc-shell-1"})");
  put(root / "update.pub", std::string(32, '\x07'));
  put(root / "server.der", "not a certificate");
  put(root / "bundled" / "pack.json",
      R"({"build":"b1","version":1,"app":"pc-shell-1","files":[{"path":"tovik-viewer.exe","sha256":")" +
          std::string(64, 'a') + R"(","size":4}]})");
  put(root / "bundled" / "tovik-viewer.exe", "game");
}

}  // namespace tovik::bench
