/*
 * Gives each test its own temporary root with "game/crashes" already made, and helpers that write,
 * read and date files in it. The paths are empty until SetUp has run, so a derived fixture that
 * overrides it must call this one first.
 */
#pragma once

// A temporary crash folder for one test, filled the way the game fills it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "base/test_support/temp_dir.hpp"

namespace tovik_update::crash::testing {

namespace fs = std::filesystem;

class CrashFolder : public ::testing::Test {
 protected:
  tovik::test_support::TempDir temp{"tovik-crash"};

  void SetUp() override {
    root = temp.path();
    game = root / "game";
    crashes = game / "crashes";
    fs::create_directories(crashes);
  }

  static void write(const fs::path& path, std::string_view bytes) {
    // Binary mode keeps line ends and stray bytes exactly as the test gives them.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed assertion returns from this helper only; the test itself runs on, marked as failed.
    ASSERT_TRUE(out.good()) << path.string();
  }
  static std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Sets the file's modification time `age` before now.
  static void age(const fs::path& path, std::chrono::milliseconds age) {
    // The file clock may count from another epoch than the system clock, so "now" has to come from
    // the file clock.
    fs::last_write_time(path, fs::file_time_type::clock::now() - age);
  }
  static std::uint64_t mtime_ms(const fs::path& path) {
    const auto sys = std::chrono::file_clock::to_sys(fs::last_write_time(path));
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(sys.time_since_epoch()).count());
  }

  fs::path root, game, crashes;
};

}  // namespace tovik_update::crash::testing
