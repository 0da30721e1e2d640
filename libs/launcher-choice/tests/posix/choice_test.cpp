#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/test_support/files.hpp"
#include "base/test_support/pipe_trap.hpp"
#include "base/test_support/temp_dir.hpp"
#include "launcher-choice/choice.hpp"

// Pipes planted where the choice writes: only this system has them.

namespace tovik_launcher_choice {
namespace {

namespace fs = std::filesystem;

class PosixChoose : public testing::Test {
 protected:
  tovik::test_support::TempDir temp{"tovik-choice"};

  void SetUp() override {
    game = temp.path() / "game";
    fs::create_directories(game / "packs");
    put("packs/b7.json", "{}");
  }

  void put(const fs::path& name, std::string_view text) { tovik::test_support::put(game / name, text); }
  void current() {
    put("current.json", R"({"build":"b7","library":null,"pack":"packs/b7.json","version":9})");
  }

  fs::path game;
};

// The shell writes its counter and the refused list before any window is
// up: a pipe planted at either must not hold the player's start for good.
TEST_F(PosixChoose, APipeWhereTheChoiceWritesNeverHoldsItUp) {
  {
    current();
    tovik::test_support::PipeTrap trap(game / "attempts");
    EXPECT_TRUE(trap.call([&] { return choose(game, 0); })) << "waited on the pipe";
  }
  fs::remove(game / "attempts");
  {
    current();
    put("attempts", "b7 3");  // this start refuses the build
    tovik::test_support::PipeTrap trap(game / "refused");
    const auto chosen = trap.call([&] { return choose(game, 0); });
    ASSERT_TRUE(chosen) << "waited on the pipe";
    EXPECT_EQ(*chosen, std::nullopt);
    EXPECT_FALSE(fs::exists(game / "current.json"));
  }
}

}  // namespace
}  // namespace tovik_launcher_choice
