/*
 * Checks who gets a file's lock from try_lock_file and what the others are told. A lock held
 * elsewhere is a successful result with an empty lock inside, while a path that cannot be locked
 * as a file is an error, so the tests look at the outer result before the inner one. The test
 * across two processes starts a helper and steers it through the marker files "held" and "release"
 * in a temporary folder.
 */
#include "platform/lock.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>

#include "base/test_support/temp_dir.hpp"
#include "base/test_support/wait.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/tests/win32/helper.hpp"

namespace tovik::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(FileLock, HeldByAnotherProcessItIsRefusedAtOnceUntilItLetsGo) {
  tovik::test_support::TempDir temp{"tovik-lock"};
  const fs::path path = temp.path() / "install.lock";
  auto holder = start_process(test_helper::helper_command("hold-lock", path));
  ASSERT_TRUE(holder) << holder.error().to_string();
  // The helper writes "held" only once it has the lock. Trying sooner could win the lock here and
  // make the helper quit with code 90.
  ASSERT_TRUE(tovik::test_support::wait_until([&] { return fs::exists(temp.path() / "held"); },
                                              std::chrono::steady_clock::now() + 20s));

  const auto start = std::chrono::steady_clock::now();
  auto refused = try_lock_file(path);
  ASSERT_TRUE(refused) << refused.error().to_string();
  EXPECT_FALSE(*refused);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "waited for the lock";

  ASSERT_TRUE(write_plain(temp.path() / "release", ""));
  // The helper lets go as it ends, so its exit is awaited before the next try.
  EXPECT_EQ(holder->wait_until(tovik::Clock::now() + 20s).value(), Exit{.code = 0});
  auto taken = try_lock_file(path);
  ASSERT_TRUE(taken) << taken.error().to_string();
  EXPECT_TRUE(*taken);
}

TEST(FileLock, ThisProcessHoldingItExcludesASecondOpenAndTheFileStaysUsable) {
  tovik::test_support::TempDir temp{"tovik-lock"};
  const fs::path path = temp.path() / "install.lock";
  ASSERT_TRUE(write_plain(path, "left by someone"));
  {
    auto held = try_lock_file(path);
    ASSERT_TRUE(held && *held);
    auto second = try_lock_file(path);
    ASSERT_TRUE(second) << second.error().to_string();
    EXPECT_FALSE(*second);
    // Others may still read the file and rename it while it is held.
    EXPECT_EQ(read_capped(path, 64).value_or("?"), "left by someone");
  }
  // The first lock ended with its scope. The text is read again to show that taking the lock does
  // not truncate the file.
  auto again = try_lock_file(path);
  ASSERT_TRUE(again && *again);
  EXPECT_EQ(read_capped(path, 64).value_or("?"), "left by someone");
}

TEST(FileLock, WhatIsNotAFileIsRefused) {
  tovik::test_support::TempDir temp{"tovik-lock"};
  fs::create_directory(temp.path() / "folder");
  auto folder = try_lock_file(temp.path() / "folder");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().to_string(), (temp.path() / "folder").string() + " is a folder, not a file");
  auto device = try_lock_file(temp.path() / "NUL");
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().to_string(), (temp.path() / "NUL").string() + " is a device, not a file");
  // The lock file itself may be new, as in the first test, but its folder must exist.
  auto missing = try_lock_file(temp.path() / "missing" / "install.lock");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().os_error(), ERROR_PATH_NOT_FOUND);
}

}  // namespace
}  // namespace tovik::platform
