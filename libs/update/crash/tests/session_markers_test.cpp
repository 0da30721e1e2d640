/*
 * Checks the two marker files of the crash folder: "drawing", whose content is a time compared
 * with the one asked for, and "repair-wanted", whose mere presence is the message and which
 * repaired takes away.
 */
#include "update/crash/session_markers.hpp"

#include <gtest/gtest.h>

#include "update/crash/tests/crash_folder.hpp"

namespace tovik_update::crash {
namespace {

using testing::CrashFolder;
namespace fs = std::filesystem;

using Markers = CrashFolder;

TEST_F(Markers, DrawingHoldsATimeWithBlanksAround) {
  // The stored time counts when it is equal to or later than the one asked for, hence the pair of
  // checks one millisecond apart.
  write(crashes / "drawing", " 1700000000123\r\n");
  EXPECT_TRUE(drawing_since(crashes, 1700000000123));
  EXPECT_TRUE(drawing_since(crashes, 0));
  EXPECT_FALSE(drawing_since(crashes, 1700000000124));
}

TEST_F(Markers, AnythingElseInDrawingReadsAsNo) {
  // Each case is asked with time 0, which any readable number would satisfy, so a no can only mean
  // that the content was refused.
  const std::string cases[] = {
      "",
      "soon",
      "12x",
      "-5",
      "+",
      "1 2",
      "\xff"
      "5",
      "18446744073709551616",
      std::string(30, ' ') + "123",  // 33 bytes: over the cap
  };
  for (const auto& content : cases) {
    write(crashes / "drawing", content);
    EXPECT_FALSE(drawing_since(crashes, 0)) << content;
  }
  // A plus sign and the largest 64-bit value are accepted; one more, in the cases above, overflows
  // and is refused.
  write(crashes / "drawing", "+18446744073709551615");
  EXPECT_TRUE(drawing_since(crashes, 18446744073709551615u));
  fs::remove(crashes / "drawing");
  EXPECT_FALSE(drawing_since(crashes, 0));
}

TEST_F(Markers, RepairWantedIsARegularFile) {
  EXPECT_FALSE(repair_wanted(crashes));
  repaired(crashes);
  write(crashes / "repair-wanted", "");
  EXPECT_TRUE(repair_wanted(crashes));
  repaired(crashes);
  EXPECT_FALSE(fs::exists(crashes / "repair-wanted"));
  fs::create_directory(crashes / "repair-wanted");
  EXPECT_FALSE(repair_wanted(crashes));
  // Only a regular file is removed, so a folder of that name stays.
  repaired(crashes);
  EXPECT_TRUE(fs::is_directory(crashes / "repair-wanted"));
}

}  // namespace
}  // namespace tovik_update::crash
