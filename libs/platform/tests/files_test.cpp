/*
 * Tests reading and writing whole files by path: where read_capped cuts or fails, how a caller's
 * own words enter its errors, that write_plain replaces old content, and that read_text takes only
 * UTF-8. Files of known content are put into a temporary folder with write_plain and read back, so
 * the read tests rely on it too. The last test needs no folder and checks the path of the running
 * program.
 */
#include "platform/files.hpp"
#include "base/test_support/temp_dir.hpp"
#include "platform/self.hpp"
#include "platform/system_error.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tovik::platform {
namespace {

namespace fs = std::filesystem;

// Has the same name as the helper it holds, so the member below names the helper with its
// namespace; a bare TempDir in here would mean this fixture.
class TempDir : public testing::Test {
 protected:
  tovik::test_support::TempDir temp{"tovik-files"};

  void SetUp() override { dir = temp.path(); }
  fs::path dir;
};

TEST_F(TempDir, CutReadStopsAtTheLimit) {
  ASSERT_TRUE(write_plain(dir / "f", std::string(100'000, 'x')));
  EXPECT_EQ(read_capped(dir / "f", 10, Longer::cut).value(), std::string(10, 'x'));
  EXPECT_EQ(read_capped(dir / "f", 100'001, Longer::cut).value().size(), 100'000u);
  EXPECT_EQ(read_capped(dir / "f", 0, Longer::cut).value(), "");

  // Several read chunks in a row each land after the one before.
  std::string varied;
  // The letters repeat every 26 bytes, and i / 65536 shifts them once more per 64 KiB. Stretches
  // of that size therefore start with a, j, s and b, and one that is swapped, lost or read twice
  // changes the text.
  for (std::size_t i = 0; i < 200'000; ++i)
    varied.push_back(static_cast<char>('a' + (i * 7 + i / 65536) % 26));
  ASSERT_TRUE(write_plain(dir / "varied", varied));
  EXPECT_EQ(read_capped(dir / "varied", 300'000).value(), varied);
  // 150,000 is no multiple of 65,536, so the cut falls inside the third such stretch.
  EXPECT_EQ(read_capped(dir / "varied", 150'000, Longer::cut).value(), varied.substr(0, 150'000));
}

TEST_F(TempDir, CallersWordTheirOwnFailures) {
  // An empty cannot_read leaves the system's error without words around it; its code then builds
  // the text expected for `missing`.
  auto bare = read_capped(dir / "missing", 10, Longer::fail, {.cannot_read = ""});
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().kind(), Kind::system_io);
  EXPECT_EQ(failure_of(bare.error()), Failure::not_found);

  // {path} and {max} are filled in by the read. The system's words follow cannot_read after a
  // colon, while too_long is the whole message.
  const ReadWords words{.cannot_read = "reading {path}", .too_long = "{path} is larger than {max} bytes"};
  auto missing = read_capped(dir / "missing", 10, Longer::fail, words);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "reading " + (dir / "missing").string() + ": " +
                                             system_error(bare.error().os_error()).to_string());

  ASSERT_TRUE(write_plain(dir / "f", "12345678901"));
  auto longer = read_capped(dir / "f", 10, Longer::fail, words);
  ASSERT_FALSE(longer);
  EXPECT_EQ(longer.error().to_string(), (dir / "f").string() + " is larger than 10 bytes");
  // The caller's words change the text only; failure_of still recognises the failure.
  EXPECT_EQ(failure_of(longer.error()), Failure::too_long);
}

TEST_F(TempDir, WritePlainReplacesContent) {
  ASSERT_TRUE(write_plain(dir / "f", "long content"));
  ASSERT_TRUE(write_plain(dir / "f", "short"));
  EXPECT_EQ(read_capped(dir / "f", 100).value(), "short");
  EXPECT_FALSE(write_plain(dir / "no-such-dir" / "f", "x"));
}

TEST_F(TempDir, ReadTextNeedsValidUtf8WithinTheCap) {
  constexpr std::size_t cap_bytes = 65536;
  struct Case {
    std::string_view name;
    std::string content;
    std::optional<std::string> cut;  // what read_text gives with Longer::cut
  };
  // In "cut", 65,535 letters and a two-byte character make 65,537 bytes, so the cap keeps half of
  // the character and the rest is no longer UTF-8. In "whole" the same character ends exactly at
  // byte 65,536 and is kept. "bad" is far below the cap and fails for its \xff byte alone.
  const Case cases[] = {
      {"long", std::string(200000, 'a'), std::string(cap_bytes, 'a')},
      {"exact", std::string(cap_bytes, 'a'), std::string(cap_bytes, 'a')},
      {"one over", std::string(cap_bytes, 'a') + "b", std::string(cap_bytes, 'a')},
      {"short", "{\"version\":3}\n", "{\"version\":3}\n"},
      // A two-byte character cut in two by the cap.
      {"cut", std::string(cap_bytes - 1, 'a') + "\u00e9", std::nullopt},
      {"whole", std::string(cap_bytes - 2, 'a') + "\u00e9", std::string(cap_bytes - 2, 'a') + "\u00e9"},
      {"bad", "{\"build\":\"b\xff\"}", std::nullopt},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(write_plain(dir / c.name, c.content));
    auto text = read_text(dir / c.name, cap_bytes, Longer::cut);
    // A failed read is turned into nullopt, so one comparison covers both outcomes.
    EXPECT_EQ(text ? std::optional(*text) : std::nullopt, c.cut) << c.name;
  }

  auto bad = read_text(dir / "bad", cap_bytes);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), (dir / "bad").string() + " is not UTF-8 text");
  // The same 200,000 bytes that were cut in the loop must fail here, where Longer::cut is not
  // given.
  auto over = read_text(dir / "long", cap_bytes);
  ASSERT_FALSE(over);
  EXPECT_EQ(failure_of(over.error()), Failure::too_long);
  auto missing = read_text(dir / "missing", cap_bytes);
  ASSERT_FALSE(missing);
  EXPECT_EQ(failure_of(*find_kind(missing.error(), Kind::system_io)), Failure::not_found);
  // Longer::cut forgives only length: a folder is still refused.
  EXPECT_FALSE(read_text(dir, cap_bytes, Longer::cut));
}

TEST(Self, ExecutablePathIsThisTestProgram) {
  auto p = executable_path();
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->is_absolute());
  // With the system's suffix for programs, where it has one (".exe").
  EXPECT_EQ(p->stem(), "tovik_platform_tests");
}

}  // namespace
}  // namespace tovik::platform
