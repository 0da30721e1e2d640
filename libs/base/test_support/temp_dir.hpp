#pragma once

// Test support: a new empty folder of the test's own, so that tests running
// in parallel never share a path.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "platform/folders.hpp"
#include "platform/random.hpp"

namespace tovik::test_support {

class TempDir {
 public:
  // A folder named "{prefix}-{12 random hex digits}" under the system's
  // temporary folder, by its canonical path. The name is new: a folder that
  // is already there is never taken over.
  explicit TempDir(std::string_view prefix = "tovik") {
    constexpr int max_tries = 16;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int i = 0; i < max_tries; ++i) {
      std::array<std::uint8_t, 6> random{};
      if (!platform::random_bytes(random)) std::abort();
      std::string name(prefix);
      name += '-';
      for (const std::uint8_t b : random) name += fmt::format("{:02x}", b);
      std::error_code ec;
      if (std::filesystem::create_directory(base / name, ec)) {
        path_ = std::filesystem::canonical(base / name);
        return;
      }
      if (ec) std::abort();
    }
    std::abort();
  }
  // Removes the folder and everything in it, never what a link in it leads
  // to.
  ~TempDir() { (void)platform::remove_tree(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tovik::test_support
