/*
 * Feeds hand-written markers and logs to the functions that read them and compares the exact text
 * or bytes that come out. Tables of cases cover the wording, with a missing file tried last. The
 * trimming tests work at the size limit, one byte over it and on a log without line feeds. Sizes
 * come from the header's constants, so the cases move with them.
 */
#include "launcher/editor/watch.hpp"
#include "base/test_support/files.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/test_support/temp_dir.hpp"
#include "platform/files.hpp"

namespace tovik_launcher::editor {
namespace {

namespace fs = std::filesystem;
using tovik::test_support::put;

class WatchTest : public testing::Test {
 protected:
  tovik::test_support::TempDir temp{"tovik-editor-watch"};
  // Members are initialized in the order written, and each path here is built from the ones above
  // it.
  fs::path root = temp.path();
  fs::path map = root / "map";
  fs::path worlds = map / "assets" / "world";
  // The dot in the name is deliberate: cutting at the last dot would turn the folder w.2 into w
  // and miss the match.
  Channel channel{.map = map, .world = "w.2", .pie_wsl = std::nullopt};
  fs::path marker = root / "editor-opened.txt";
  fs::path log = root / "editor-errors.log";

  // The cap is 4,194,304 bytes, well above the largest log written here.
  std::string read(const fs::path& path) { return tovik::platform::read_capped(path, 1 << 22).value(); }
};

TEST_F(WatchTest, OpenedLineNamesWhatTheMarkerSays) {
  struct Case {
    std::string marker;
    std::optional<std::string> line;
  };
  // Only a path directly in the worlds folder is described by its world. One in a subfolder,
  // elsewhere or without a folder is shown as written, and blank or invalid text gives nothing.
  const Case cases[] = {
      {(worlds / "w.2.json").string(), map.string()},
      {(worlds / "w.2").string() + "\n", map.string()},
      {"  " + (worlds / "clearing").string() + " \r\n",
       fmt::format("{}, on the world clearing", map.string())},
      {(worlds / "other.json").string(), fmt::format("{}, on the world other", map.string())},
      {(root / "elsewhere" / "w.2.json").string(), (root / "elsewhere" / "w.2.json").string()},
      {(worlds / "sub" / "w.2.json").string(), (worlds / "sub" / "w.2.json").string()},
      {"w.2.json", "w.2.json"},
      {"", std::nullopt},
      {" \n\t", std::nullopt},
      {"bad\xff", std::nullopt},
  };
  for (const Case& c : cases) {
    put(marker, c.marker);
    EXPECT_EQ(opened_line(channel, marker), c.line) << c.marker;
  }
  fs::remove(marker);
  EXPECT_EQ(opened_line(channel, marker), std::nullopt);
}

TEST_F(WatchTest, ALongMarkerIsReadOnlyToItsCap) {
  // One byte too many: the b falls past the cap and must not be shown.
  put(marker, std::string(max_marker_bytes, 'a') + "b");
  EXPECT_EQ(opened_line(channel, marker), std::string(max_marker_bytes, 'a'));
}

// Numbered lines of exactly `size` bytes in all, each ending in a line feed
// except perhaps a cut last one.
std::string lines_of(std::uint64_t size) {
  std::string out;
  // Each full line is 40 bytes with its feed. For 1,048,576 bytes that makes 26,214 whole lines
  // and 16 bytes of the next.
  for (int i = 0; out.size() < size; ++i) out += fmt::format("line {:07} of the editor's complaints\n", i);
  out.resize(size);
  return out;
}

TEST_F(WatchTest, TrimKeepsTheTailFromALineStart) {
  EXPECT_EQ(trim_errors(log, max_error_log_bytes), false) << "no log";

  const std::string at_limit = lines_of(max_error_log_bytes);
  put(log, at_limit);
  EXPECT_EQ(trim_errors(log, max_error_log_bytes), false);
  EXPECT_EQ(read(log), at_limit);

  const std::string over = lines_of(max_error_log_bytes + 1);
  put(log, over);
  EXPECT_EQ(trim_errors(log, max_error_log_bytes), true);
  const std::string kept = read(log);
  EXPECT_LE(kept.size(), kept_error_log_bytes);
  // Less than one 40-byte line is dropped, so a margin of 64 is enough.
  EXPECT_GT(kept.size(), kept_error_log_bytes - 64);
  EXPECT_TRUE(kept.starts_with("line ")) << kept.substr(0, 40);
  EXPECT_TRUE(over.ends_with(kept));

  // One endless line: the tail is kept as it is.
  put(log, std::string(max_error_log_bytes + 10, 'x'));
  EXPECT_EQ(trim_errors(log, max_error_log_bytes), true);
  EXPECT_EQ(read(log), std::string(kept_error_log_bytes, 'x'));
}

TEST_F(WatchTest, TrimOfAnUnreadableLogIsAnError) {
  fs::create_directories(log / "x");
  // A folder's size is small; past the limit it is opened and fails.
  const auto trimmed = trim_errors(log, 0);
  ASSERT_FALSE(trimmed);
  EXPECT_NE(tovik::find_kind(trimmed.error(), tovik::Kind::system_io), nullptr)
      << trimmed.error().to_string();
}

TEST_F(WatchTest, LastErrorLine) {
  const std::string long_line(400, 'z');
  struct Case {
    std::string log;
    std::optional<std::string> line;
  };
  // The last error line wins, and the last line after it that is not the caused-by heading is its
  // cause. A bare "Error:" lacks the prefix's space and is shown merely as the last line. The
  // limit counts characters: 299 y and two accented letters are 301, so one letter is kept whole,
  // in 301 bytes.
  const Case cases[] = {
      {"loading\nError: cannot open the world\nCaused by:\n    0: reading w.json\n    1: disk full\n",
       "Error: cannot open the world: disk full"},
      {"Error: first\nError: second\r\nCaused by:\r\n", "Error: second"},
      {"Error: world\n: plain cause\n", "Error: world: plain cause"},
      {"Error: world\n12a: kept as it is\n", "Error: world: 12a: kept as it is"},
      {"starting\nall fine\n\n  \n", "all fine"},
      {"Error:\n", "Error:"},
      {"", std::nullopt},
      {"\n \n", std::nullopt},
      {long_line, std::string(300, 'z') + "..."},
      {std::string(300, 'y'), std::string(300, 'y')},
      {std::string(299, 'y') + "\xC3\xA9\xC3\xA9", std::string(299, 'y') + "\xC3\xA9..."},
      {"ok\nbad \xff byte", "bad \xEF\xBF\xBD byte"},
      // Only the last 4096 bytes count: the error line above them is gone.
      {"Error: too far up\n" + std::string(error_tail_bytes, 'q'), std::string(300, 'q') + "..."},
  };
  for (const Case& c : cases) {
    put(log, c.log);
    EXPECT_EQ(last_error_line(log), c.line) << c.log.substr(0, 60);
  }
  fs::remove(log);
  EXPECT_EQ(last_error_line(log), std::nullopt);
}

// 0x7fffffff and 0x80000000 are the neighbours on either side of the switch.
TEST(ExitStatus, DecimalOrHexadecimalByTheHighBit) {
  EXPECT_EQ(exit_status(0), "exit code: 0");
  EXPECT_EQ(exit_status(134), "exit code: 134");
  EXPECT_EQ(exit_status(0x7fffffff), "exit code: 2147483647");
  EXPECT_EQ(exit_status(0xC0000005), "exit code: 0xc0000005");
  EXPECT_EQ(exit_status(0x80000000), "exit code: 0x80000000");
}

}  // namespace
}  // namespace tovik_launcher::editor
