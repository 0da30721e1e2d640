/*
 * Pins down the helpers that the crash code builds on: bounded reads, replacement through a part
 * file, the millisecond clock, the rule for report names and the cutting of text. The file tests
 * use a fresh crash folder each, while the clock, name and text tests need no files. Several check
 * which path an error names and whether it has a cause, because that tells at which step the
 * operation stopped.
 */
#include "update/crash/files.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "platform/system_error.hpp"
#include "update/crash/tests/crash_folder.hpp"
#include "update/crash/text.hpp"

namespace tovik_update::crash {
namespace {

using testing::CrashFolder;
namespace fs = std::filesystem;

using CrashFiles = CrashFolder;

// The limit is inclusive: 64 bytes pass a limit of 64 and fail one of 63. That error has no cause,
// since the limit refused the file and not the system.
TEST_F(CrashFiles, ReadSmallTakesUpToTheLimitAndRefusesMore) {
  write(crashes / "f", std::string(64, 'x'));
  EXPECT_EQ(read_small(crashes / "f", 64).value(), std::string(64, 'x'));
  auto over = read_small(crashes / "f", 63);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), (crashes / "f").string() + " is over 63 bytes");
  EXPECT_EQ(over.error().kind(), tovik::Kind::system_io);
  EXPECT_EQ(over.error().cause(), nullptr);
  // With the largest possible limit, a reader that computed limit + 1 would wrap to 0 and refuse
  // everything.
  EXPECT_EQ(read_small(crashes / "f", std::numeric_limits<std::uint64_t>::max()).value().size(), 64u);
}

TEST_F(CrashFiles, ReadSmallOfAMissingFileIsTheSystemsError) {
  auto missing = read_small(crashes / "missing", 10);
  ASSERT_FALSE(missing);
  EXPECT_EQ(tovik::platform::failure_of(missing.error()), tovik::platform::Failure::not_found);
}

// The part file takes the target's name with its extension replaced, so "sessions.jsonl" goes
// through "sessions.part". The longer old content would show if the file were overwritten in place
// without being emptied.
TEST_F(CrashFiles, PutReplacesThroughAPartFile) {
  write(crashes / "sessions.jsonl", "old content that is longer");
  ASSERT_TRUE(put(crashes / "sessions.jsonl", "new"));
  EXPECT_EQ(slurp(crashes / "sessions.jsonl"), "new");
  EXPECT_FALSE(fs::exists(crashes / "sessions.part"));
  ASSERT_TRUE(put(crashes / "crash-17.json", "{}"));
  EXPECT_EQ(slurp(crashes / "crash-17.json"), "{}");
}

// The part file is the first thing written, so a missing folder shows up there and not at the
// target; the system's error is kept as the cause.
TEST_F(CrashFiles, PutIntoAMissingFolderNamesThePartFile) {
  auto r = put(root / "nowhere" / "crash-17.json", "{}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "cannot write " + (root / "nowhere" / "crash-17.part").string());
  ASSERT_NE(r.error().cause(), nullptr);
  EXPECT_EQ(tovik::platform::failure_of(*r.error().cause()), tovik::platform::Failure::not_found);
}

// Here the part file is written whole and only putting it in place fails, so the message names the
// target and the finished part file stays behind.
TEST_F(CrashFiles, PutOntoAFolderKeepsTheFolderAndLeavesThePartFile) {
  fs::create_directory(crashes / "crash-5.json");
  fs::create_directory(crashes / "crash-5.json" / "inside");
  auto r = put(crashes / "crash-5.json", "{}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "cannot write " + (crashes / "crash-5.json").string());
  EXPECT_TRUE(fs::is_directory(crashes / "crash-5.json"));
  EXPECT_EQ(slurp(crashes / "crash-5.part"), "{}");
}

TEST(CrashClock, NowIsAfterTheEpochAndBeforeTheEpochIsNothing) {
  // A clock that counted seconds would fall far short of this.
  EXPECT_GT(now_ms(), 1'600'000'000'000u);
  using std::chrono::system_clock;
  EXPECT_EQ(epoch_ms(system_clock::time_point{} - std::chrono::milliseconds(1)), std::nullopt);
  // Truncating toward zero would turn one microsecond before the epoch into 0 and pass it off as a
  // valid time.
  EXPECT_EQ(epoch_ms(system_clock::time_point{} - std::chrono::microseconds(1)), std::nullopt);
  EXPECT_EQ(epoch_ms(system_clock::time_point{} + std::chrono::microseconds(1999)), 1u);
}

// One plus sign and leading zeros are accepted, so different names can share a number. The largest
// 64-bit value is still a number, and one more is refused, not wrapped. Prefix and extension must
// match in case.
TEST(CrashNames, ListingRule) {
  struct Case {
    std::string_view name;
    std::optional<std::uint64_t> number;
  };
  const Case cases[] = {
      {"crash-7.json", 7},
      {"crash-007.json", 7},
      {"crash-+7.json", 7},
      {"crash-18446744073709551615.json", std::numeric_limits<std::uint64_t>::max()},
      {"crash-18446744073709551616.json", std::nullopt},
      {"crash-.json", std::nullopt},
      {"crash-+.json", std::nullopt},
      {"crash-7.JSON", std::nullopt},
      {"crash--7.json", std::nullopt},
      {"crash-++7.json", std::nullopt},
      {"Crash-7.json", std::nullopt},
      {"crash-7.json.part", std::nullopt},
      {"crash- 7.json", std::nullopt},
      {"crash.json", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(report_number(c.name), c.number) << c.name;
}

TEST_F(CrashFiles, FilesAreSortedByNumber) {
  // Sorting by text would put "crash-10.json" before "crash-3.json".
  for (const char* name : {"crash-3.json", "crash-10.json", "crash-+2.json", "crash-x.json", "notes.txt",
                           "crash-.json", "crash-9.part"}) {
    write(crashes / name, "{}");
  }
  // The listing goes by name alone, so a folder with a fitting name is included and whoever reads
  // the list must cope with it.
  fs::create_directory(crashes / "crash-4.json");
  write(crashes / std::string("crash-1\xff.json"), "{}");
  const std::vector<fs::path> expected = {crashes / "crash-+2.json", crashes / "crash-3.json",
                                          crashes / "crash-4.json", crashes / "crash-10.json"};
  EXPECT_EQ(files(crashes), expected);
  EXPECT_TRUE(files(root / "missing").empty());
}

// Three names give 7, and the path settles their order: "+" sorts before "0", and "0" before "7".
// The result therefore does not depend on the order in which the folder is read.
TEST_F(CrashFiles, EqualNumbersAreOrderedByPath) {
  for (const char* name : {"crash-7.json", "crash-+7.json", "crash-007.json", "crash-6.json"}) {
    write(crashes / name, "{}");
  }
  const std::vector<fs::path> expected = {crashes / "crash-6.json", crashes / "crash-+7.json",
                                          crashes / "crash-007.json", crashes / "crash-7.json"};
  EXPECT_EQ(files(crashes), expected);
}

TEST(CrashText, FirstCharsCountsCharactersNotBytes) {
  EXPECT_EQ(first_chars("h\u00e9llo", 2), "h\u00e9");
  EXPECT_EQ(first_chars("\U0001F600\U0001F600", 1), "\U0001F600");
  EXPECT_EQ(first_chars("abc", 10), "abc");
  EXPECT_EQ(first_chars("abc", 0), "");
}

TEST(CrashText, ShorteningCutsAtACharacterBoundary) {
  const std::size_t limit = 262144;
  // 300 letters in a text 100 bytes over: 300 - 100 - 16 = 184 kept.
  EXPECT_EQ(shortened(std::string(300, 'a'), limit + 100, limit), std::string(184, 'a') + "\u2026");
  // Never fewer than 128 bytes.
  EXPECT_EQ(shortened(std::string(300, 'a'), limit + 1000, limit), std::string(128, 'a') + "\u2026");
  // A cut inside "é" (two bytes) moves back before it.
  const std::string accented = std::string(183, 'a') + "\u00e9" + std::string(115, 'b');
  // The accented letter fills offsets 183 and 184, so a cut at 184 would split it.
  EXPECT_EQ(shortened(accented, limit + 100, limit), std::string(183, 'a') + "\u2026");
  // Three-byte characters: 128 falls inside the 43rd, so 126 bytes stay.
  std::string wide;
  for (int i = 0; i < 100; ++i) wide += "\u20ac";
  // 42 characters of three bytes make 126; the other 3 bytes are the ellipsis, which comes on top
  // of the kept length.
  EXPECT_EQ(shortened(wide, limit + 1000, limit).size(), 126u + 3u);
}

}  // namespace
}  // namespace tovik_update::crash
