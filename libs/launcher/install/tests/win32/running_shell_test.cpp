#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "base/sha256.hpp"
#include "base/test_support/files.hpp"
#include "base/test_support/temp_dir.hpp"
#include "base/test_support/wait.hpp"
#include "launcher/install/tests/follow_folder.hpp"
#include "launcher/install/work.hpp"
#include "platform/child.hpp"
#include "platform/files.hpp"
#include "testbed/game/game.hpp"

// A newer shell placed while the old one runs: Windows lets a running
// program be renamed but not written over, nor deleted.

namespace tovik_launcher::install {
namespace {

namespace fs = std::filesystem;
namespace stand_in = tovik::testbed::game;
using namespace std::chrono_literals;
using tovik::test_support::put;

TEST(RunningShell, IsRenamedAsideAndTheNewOneTakesItsName) {
  tovik::test_support::TempDir temp{"tovik-running-shell"};
  const fs::path root = temp.path();
  const fs::path build = root / "game" / "builds" / "b2";
  const fs::path shell = root / "tovik-launcher.exe";
  put(root / "launcher.json", testing_follow::old_launcher_json);
  const folder::Folder folder = testing_follow::old_folder(root);
  const std::string fresh = "new shell";
  put(build / "launcher" / "tovik-launcher.exe", fresh);
  // The path is relative to the build folder, and hash and size come from the very bytes put
  // there, 9 for "new shell", so entry and file agree.
  const tovik_update::Manifest manifest{.build = "b2",
                                        .version = 9,
                                        .app = "pc-shell-2",
                                        .files = {{.path = "launcher/tovik-launcher.exe",
                                                   .sha256 = tovik::Sha256::hex_of(fresh),
                                                   .size = fresh.size(),
                                                   .packed = std::nullopt}}};

  // The old shell, running: the stand-in under the shell's name, up until
  // the test ends it.
  fs::copy_file(TOVIK_STAND_IN_GAME, shell);
  // The child's working folder has to exist before the start; its record file is looked for there.
  fs::create_directories(root / "run");
  auto running = tovik::platform::PolledChild::start({.program = shell,
                                                      .arguments = {"--stand-in-stay-ms=60000"},
                                                      .environment = tovik::platform::current_environment(),
                                                      .working_folder = root / "run",
                                                      .input_pipe = true,
                                                      .error_file = std::nullopt});
  ASSERT_TRUE(running) << running.error().to_string();
  running->close_input();
  ASSERT_TRUE(
      tovik::test_support::wait_until([&] { return fs::exists(root / "run" / stand_in::record_file); },
                                      std::chrono::steady_clock::now() + 20s));

  const auto followed = follow(folder, build, manifest);
  ASSERT_TRUE(followed) << followed.error().to_string();
  EXPECT_TRUE(followed->shell);
  // A failed read yields "?", which differs from the new contents and so fails the check.
  EXPECT_EQ(tovik::platform::read_capped(shell, 64).value_or("?"), fresh);
  EXPECT_FALSE(fs::exists(root / "tovik-launcher.exe.new"));
  // Still the running program's file, which cannot be deleted yet.
  EXPECT_TRUE(fs::exists(root / "tovik-launcher.exe.old"));
  // An empty optional means that the process has not ended.
  EXPECT_EQ(running->try_wait().value(), std::nullopt) << "the running shell was stopped";

  ASSERT_TRUE(stand_in::kill(running->id()));
  // A failed query counts as not ended yet and is asked again until the deadline. Windows refuses
  // to delete the renamed program until its process is gone.
  ASSERT_TRUE(tovik::test_support::wait_until([&] { return running->try_wait().value_or(std::nullopt); },
                                              std::chrono::steady_clock::now() + 20s));
}

}  // namespace
}  // namespace tovik_launcher::install
