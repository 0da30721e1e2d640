/*
 * Pins the errno values that set_off passes on when a folder or a plain file stands where its
 * marker or the marker's parent should be.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "base/test_support/temp_dir.hpp"
#include "launcher/reports/reports.hpp"
#include "platform/files.hpp"

// This system's own codes for a folder or a file in the way.

namespace tovik_launcher::reports {
namespace {

namespace fs = std::filesystem;

TEST(PosixCrashReportSwitch, AnythingOfThatNameSwitchesOffAndFailuresAreSystemErrors) {
  const tovik::test_support::TempDir temp{"tovik-reports-switch"};
  const fs::path game = temp.path() / "launcher" / "game";
  fs::create_directories(game / "crash-reports-off" / "inside");
  // Opening a folder for writing gives EISDIR.
  EXPECT_EQ(set_off(game, true).error().os_error(), EISDIR);
  // The entry inside keeps the folder from being removed.
  EXPECT_EQ(set_off(game, false).error().os_error(), ENOTEMPTY);

  ASSERT_TRUE(tovik::platform::write_plain(temp.path() / "file", ""));
  // Here a path component is a plain file.
  EXPECT_EQ(set_off(temp.path() / "file" / "game", true).error().os_error(), ENOTDIR);
}

}  // namespace
}  // namespace tovik_launcher::reports
