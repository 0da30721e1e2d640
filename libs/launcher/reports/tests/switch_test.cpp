/*
 * Checks the marker file that switches crash reports off: set_off writes or deletes it and
 * switched_off looks for it. Each test works in its own temporary folder, where the game folder
 * does not exist at first.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/test_support/temp_dir.hpp"
#include "launcher/reports/reports.hpp"
#include "platform/files.hpp"
#include "platform/system_error.hpp"

namespace tovik_launcher::reports {
namespace {

namespace fs = std::filesystem;

class CrashReportSwitch : public testing::Test {
 protected:
  tovik::test_support::TempDir temp{"tovik-reports-switch"};
  fs::path game = temp.path() / "launcher" / "game";
  fs::path marker = game / "crash-reports-off";
};

TEST_F(CrashReportSwitch, OffWritesTheMarkerOnDeletesItBothRepeatable) {
  EXPECT_FALSE(switched_off(game));
  ASSERT_TRUE(set_off(game, false));  // nothing to delete, not even the folder

  // The first round has to make the missing folders, the second writes over an existing marker.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(set_off(game, true));
    EXPECT_TRUE(switched_off(game));
    EXPECT_EQ(tovik::platform::read_capped(marker, 1024).value(), "crash files stay on this PC\n");
    // The 27 characters plus one newline; a newline turned into two bytes would give 29.
    EXPECT_EQ(fs::file_size(marker), 28u);
  }
  // The second round finds no marker and must still succeed.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(set_off(game, false));
    EXPECT_FALSE(switched_off(game));
    EXPECT_FALSE(fs::exists(marker));
  }
}

TEST_F(CrashReportSwitch, OffTruncatesWhateverTheMarkerHeld) {
  fs::create_directories(game);
  // Longer than the 28-byte text, so without truncation 72 of these bytes would remain behind it.
  ASSERT_TRUE(tovik::platform::write_plain(marker, std::string(100, 'x')));
  ASSERT_TRUE(set_off(game, true));
  EXPECT_EQ(tovik::platform::read_capped(marker, 1024).value(), "crash files stay on this PC\n");
}

TEST_F(CrashReportSwitch, AnythingOfThatNameSwitchesOffAndFailuresAreSystemErrors) {
  // The inner folder keeps the marker from being deleted as an empty folder would be.
  fs::create_directories(marker / "inside");
  EXPECT_TRUE(switched_off(game));
  auto written = set_off(game, true);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), tovik::Kind::system_io);
  // The platform's own error for opening that name, not one of its own.
  EXPECT_EQ(written.error().to_string(),
            tovik::platform::open_file(marker, tovik::platform::Open::truncate).error().to_string());
  auto deleted = set_off(game, false);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(tovik::platform::failure_of(deleted.error()), tovik::platform::Failure::not_empty);
  // A failed deletion leaves reports switched off.
  EXPECT_TRUE(switched_off(game));

  ASSERT_TRUE(tovik::platform::write_plain(temp.path() / "file", ""));
  auto under_a_file = set_off(temp.path() / "file" / "game", true);
  ASSERT_FALSE(under_a_file);
  EXPECT_EQ(under_a_file.error().kind(), tovik::Kind::system_io);
  // The text is the bare system message, with no path or prefix added.
  EXPECT_EQ(under_a_file.error().to_string(),
            tovik::platform::system_error(under_a_file.error().os_error()).to_string());
}

}  // namespace
}  // namespace tovik_launcher::reports
