/*
 * Drives choose(), refuse(), refused() and plain_relative() against real files in a temporary game
 * folder. A test writes current.json, attempts or refused, makes the call, then compares both the
 * returned value and the files left behind. The files carry state from one call to the next: a
 * successful choice raises the count in attempts, and a refusal adds a line to refused and deletes
 * the other two. Loops over several cases therefore reset attempts or refused first, so that no
 * case inherits an earlier one's starts.
 */
#include "launcher-choice/choice.hpp"
#include "base/test_support/files.hpp"
#include "base/test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include <fmt/format.h>

#include "platform/files.hpp"
#include "platform/folders.hpp"

namespace tovik_launcher_choice {
namespace {

namespace fs = std::filesystem;

class Choose : public testing::Test {
 protected:
  tovik::test_support::TempDir temp{"tovik-choice"};

  // Leaves a valid pack but no current.json, so a test has no build to choose until it writes one.
  void SetUp() override {
    dir = temp.path();
    game = dir / "game";
    fs::create_directories(game / "packs");
    put("packs/b7.json", "{}");
  }

  void put(const fs::path& name, std::string_view text) { tovik::test_support::put(game / name, text); }
  // `pack` and `version` go in as raw JSON text: a string brings its own quotes, and 7 or null
  // gives a wrong type. `more` follows the version and has to start with its own comma.
  void current(std::string_view pack = R"("packs/b7.json")", std::string_view version = "9",
               std::string_view more = "") {
    // Doubled braces are fmt's escape for one brace; the defaults give
    // {"build":"b7","library":null,"pack":"packs/b7.json","version":9}.
    put("current.json",
        fmt::format(R"({{"build":"b7","library":null,"pack":{},"version":{}{}}})", pack, version, more));
  }
  // A file that cannot be read gives nullopt, which equals no text, so comparing with an expected
  // content also proves that the file exists.
  std::optional<std::string> file(const fs::path& name) {
    auto text = tovik::platform::read_capped(game / name, 1 << 20);
    if (!text) return std::nullopt;
    return *text;
  }
  // Every file below the game folder with its content.
  std::map<std::string, std::string> snapshot() {
    // The map sorts by name, so two snapshots compare equal whatever order the directory iterator
    // uses. Only regular files are recorded, not empty folders.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(game))
      if (e.is_regular_file())
        out[fs::relative(e.path(), game).string()] = *file(fs::relative(e.path(), game));
    return out;
  }
  // Comparing whole snapshots catches a created, changed or deleted file alike, so a build that is
  // passed over must not even have its start counted.
  void expect_none_and_nothing_written(std::uint64_t floor, const std::string& why) {
    const auto before = snapshot();
    EXPECT_EQ(choose(game, floor), std::nullopt) << why;
    EXPECT_EQ(snapshot(), before) << why;
  }

  fs::path dir;
  fs::path game;
};

TEST_F(Choose, ChoosesTheCurrentBuildAndCountsTheStart) {
  current();
  const auto choice = choose(game, 0);
  ASSERT_TRUE(choice);
  EXPECT_EQ(*choice, (Choice{.build = "b7", .pack = game / "packs" / "b7.json", .library = std::nullopt}));
  EXPECT_EQ(file("attempts"), "b7 1\n");
  // Choosing leaves current.json in place, so the next start can choose the same build again.
  EXPECT_EQ(file("current.json").has_value(), true);
}

// The comparison is strict: floor 14 turns down version 14 and lets 15 through. The last row puts
// both numbers at the top of the 64-bit range, where a signed or floating-point comparison would
// go wrong.
TEST_F(Choose, TheBuildMustBeNewerThanTheFloor) {
  const struct {
    std::uint64_t floor;
    std::string_view version;
    bool chosen;
  } cases[] = {
      {0, "0", false},  {0, "1", true},    {14, "14", false},
      {14, "15", true}, {14, "13", false}, {18446744073709551614u, "18446744073709551615", true},
  };
  for (const auto& c : cases) {
    current(R"("packs/b7.json")", c.version);
    fs::remove(game / "attempts");
    if (c.chosen) {
      EXPECT_TRUE(choose(game, c.floor)) << c.floor << " " << c.version;
    } else {
      expect_none_and_nothing_written(c.floor, fmt::format("{} {}", c.floor, c.version));
    }
  }
}

TEST_F(Choose, VersionsInOtherFormsCountAsMissing) {
  // The last value is one more than the largest 64-bit number; it must not wrap to 0 or be
  // clamped.
  for (std::string_view version : {R"("15")", "15.0", "-1", "1e1", "null", "18446744073709551616"}) {
    current(R"("packs/b7.json")", version);
    expect_none_and_nothing_written(0, std::string(version));
  }
  put("current.json", R"({"build":"b7","pack":"packs/b7.json"})");
  expect_none_and_nothing_written(0, "no version");
  put("current.json", R"({"build":7,"pack":"packs/b7.json","version":9})");
  expect_none_and_nothing_written(0, "build not a string");
}

TEST_F(Choose, ThePackMustBeAPlainRelativePathToAFile) {
  for (std::string_view pack :
       {R"("./packs/b7.json")", R"("../x.json")", R"("packs/../packs/b7.json")", R"("D:/x.json")",
        R"("d:packs/b7.json")", R"("/packs/b7.json")", R"("\\packs\\b7.json")",
        R"("\\\\srv\\share\\b7.json")", R"("\\\\?\\C:\\b7.json")", R"("")", R"("/")", R"(".")", "7", "null",
        R"("packs/missing.json")", R"("packs")", R"("packs/b7.json\u0000x")"}) {
    current(pack);
    expect_none_and_nothing_written(0, std::string(pack));
  }
  put("current.json", R"({"build":"b7","version":9})");
  expect_none_and_nothing_written(0, "no pack");

  // Doubled separators, backslashes, an inner "." and a trailing slash are all dropped or
  // converted, so the four spellings yield one path.
  for (std::string_view pack :
       {R"("packs//b7.json")", R"("packs\\b7.json")", R"("packs/./b7.json")", R"("packs/b7.json/")"}) {
    current(pack);
    // Without this the fourth spelling would be the fourth start of b7 and would be refused.
    fs::remove(game / "attempts");
    const auto choice = choose(game, 0);
    ASSERT_TRUE(choice) << pack;
    EXPECT_EQ(choice->pack, game / "packs" / "b7.json") << pack;
  }
}

TEST_F(Choose, TheBuildMustBeAPlainName) {
  // Each of these would name a folder other than one below game/builds.
  for (std::string_view build : {"/elsewhere", "../b7", "b7/../../x", "a/b", "b/", "a\\\\b", "C:x", "", ".",
                                 "..", ".b7", "b7.", "b 7", "con", "LPT1.txt", "b7\\u0000x", "\\u00e9"}) {
    put("current.json", fmt::format(R"({{"build":"{}","pack":"packs/b7.json","version":9}})", build));
    expect_none_and_nothing_written(0, std::string(build));
  }
  // 64 bytes is the longest name accepted; the check after the loop adds one more "b".
  const std::string longest(64, 'b');
  for (const std::string& build : {std::string("b7.1-x_Y"), longest}) {
    put("current.json", fmt::format(R"({{"build":"{}","pack":"packs/b7.json","version":9}})", build));
    fs::remove(game / "attempts");
    const auto choice = choose(game, 0);
    ASSERT_TRUE(choice) << build;
    EXPECT_EQ(choice->build, build);
  }
  put("current.json", fmt::format(R"({{"build":"{}b","pack":"packs/b7.json","version":9}})", longest));
  expect_none_and_nothing_written(0, "65 bytes");
}

TEST_F(Choose, PlainRelativePathsFollowTheWindowsRulesEverywhere) {
  EXPECT_EQ(plain_relative("a\\b//c/./d/"), fs::path("a/b/c/d"));
  EXPECT_EQ(plain_relative("1:x"), fs::path("1:x"));  // not a drive letter
  // A drive letter matters only at the very start of the path; in a later component the colon is
  // an ordinary character.
  EXPECT_EQ(plain_relative("a/C:x"), fs::path("a/C:x"));
  // Only a component that is exactly ".." is refused, not one that merely begins with dots.
  EXPECT_EQ(plain_relative("...x/..y"), fs::path("...x/..y"));
  for (std::string_view bad : {"C:", "z:\\a", "a/..", "a\\..\\b", ".\\a", "\\\\.\\pipe\\x", "//srv/share/a"})
    EXPECT_EQ(plain_relative(bad), std::nullopt) << bad;
}

TEST_F(Choose, TheLibraryIsOptionalButMustExistWhenNamed) {
  // The file must exist before the loop, since a library named by a string is accepted only when
  // it is there. A library of another JSON type counts as not named, while an empty string is a
  // name and fails.
  put("lib/b7.dll", "x");
  const struct {
    std::string_view more;
    std::optional<fs::path> library;
    bool chosen;
  } cases[] = {
      {"", std::nullopt, true},
      {R"(,"library":7)", std::nullopt, true},
      {R"(,"library":{"a":1})", std::nullopt, true},
      {R"(,"library":"lib/b7.dll")", game / "lib" / "b7.dll", true},
      {R"(,"library":"lib\\b7.dll")", game / "lib" / "b7.dll", true},
      {R"(,"library":"")", std::nullopt, false},
      {R"(,"library":"lib/missing.dll")", std::nullopt, false},
      {R"(,"library":"../lib/b7.dll")", std::nullopt, false},
      {R"(,"library":"lib")", std::nullopt, false},
  };
  for (const auto& c : cases) {
    // The later member wins over the null that current() writes first.
    current(R"("packs/b7.json")", "9", c.more);
    // Five rows are chosen, so a counter kept across them would refuse the build at the fourth.
    fs::remove(game / "attempts");
    if (!c.chosen) {
      expect_none_and_nothing_written(0, std::string(c.more));
      continue;
    }
    const auto choice = choose(game, 0);
    ASSERT_TRUE(choice) << c.more;
    EXPECT_EQ(choice->library, c.library) << c.more;
  }
}

TEST_F(Choose, TheStartCounterFollowsItsExactForm) {
  // The form is the build, exactly one space, and a 32-bit decimal that may have one '+' and
  // leading zeros, with white space around the whole trimmed, Unicode kinds included. Anything
  // else counts as no starts yet, so the file then reads "b7 1": 4294967296 is just too big, and
  // \xff is not valid UTF-8.
  const struct {
    std::string_view attempts;
    std::string_view after;
  } cases[] = {
      {"b7 2", "b7 3\n"},
      {" \t\nb7 2\r\n ", "b7 3\n"},
      {"\u3000\u00a0b7 2\u2028", "b7 3\n"},
      {"b7 +2", "b7 3\n"},
      {"b7 0002", "b7 3\n"},
      {"b7 0", "b7 1\n"},
      {"b7  2", "b7 1\n"},
      {"b7 -1", "b7 1\n"},
      {"b7 +", "b7 1\n"},
      {"b7 ++2", "b7 1\n"},
      {"b7 2x", "b7 1\n"},
      {"b7 2 ", "b7 3\n"},
      {"b7 2 3", "b7 1\n"},
      {"b7\t2", "b7 1\n"},
      {"b7", "b7 1\n"},
      {"other 2", "b7 1\n"},
      {"b77 2", "b7 1\n"},
      {"b7 4294967296", "b7 1\n"},
      {"b7 99999999999999999999999", "b7 1\n"},
      {"", "b7 1\n"},
      {"b7 2\xff", "b7 1\n"},
  };
  for (const auto& c : cases) {
    current();
    put("attempts", c.attempts);
    EXPECT_TRUE(choose(game, 0)) << c.attempts;
    EXPECT_EQ(file("attempts"), c.after) << c.attempts;
  }
}

// The build names a folder: where the system takes "B7" and "b7" for one
// name, the starts and the refusal of one are the other's. On Linux they
// are two builds.
TEST_F(Choose, BuildNamesCompareAsTheSystemComparesFolderNames) {
  // The expected results follow the platform's own comparison, so the same test holds on systems
  // of either kind.
  const bool same = tovik::platform::same_name("B7", "b7");
  current();
  put("attempts", "B7 2");
  EXPECT_TRUE(choose(game, 0));
  // The count carries over from "B7 2", but the line is written with the spelling in current.json.
  EXPECT_EQ(file("attempts"), same ? "b7 3\n" : "b7 1\n");

  fs::remove(game / "attempts");
  put("refused", "B7\n");
  if (same) {
    expect_none_and_nothing_written(0, "refused as B7");
  } else {
    EXPECT_TRUE(choose(game, 0));
  }
}

TEST_F(Choose, TheFourthStartRefusesTheBuild) {
  current();
  // Three starts are allowed; the call after the loop finds "b7 3", refuses the build and clears
  // both files.
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(choose(game, 0));
    EXPECT_EQ(file("attempts"), fmt::format("b7 {}\n", i));
  }
  EXPECT_EQ(choose(game, 0), std::nullopt);
  EXPECT_EQ(file("refused"), "b7\n");
  EXPECT_FALSE(fs::exists(game / "attempts"));
  EXPECT_FALSE(fs::exists(game / "current.json"));
  EXPECT_EQ(choose(game, 0), std::nullopt);

  // 4294967295 is the largest count that parses; adding one in 32 bits would wrap to 0 and let the
  // build start again.
  for (std::string_view count : {"3", "4294967295"}) {
    current();
    // If b7 were still listed, it would be passed over before its count mattered, and current.json
    // would stay.
    fs::remove(game / "refused");
    put("attempts", fmt::format("b7 {}", count));
    EXPECT_EQ(choose(game, 0), std::nullopt) << count;
    EXPECT_FALSE(fs::exists(game / "current.json"));
  }
  EXPECT_EQ(file("refused"), "b7\n");
}

TEST_F(Choose, RefusedBuildsAreWholeLines) {
  // A line must equal the build byte for byte, so spaces around it make another name. LF and CRLF
  // end a line, but a lone CR at the end of the file stays part of it.
  const struct {
    std::string_view refused;
    bool chosen;
  } cases[] = {
      {"b7\n", false},  {"b7\r\n", false}, {"a\nb7", false}, {"a\r\nb7\r\nc\n", false},
      {" b7\n", true},  {"b7 \n", true},   {"b7x\n", true},  {"b7\r", true},
      {"b\n7\n", true}, {"b77\n", true},   {"", true},
  };
  for (const auto& c : cases) {
    current();
    put("refused", c.refused);
    fs::remove(game / "attempts");
    if (c.chosen) {
      EXPECT_TRUE(choose(game, 0)) << c.refused;
    } else {
      // Only a refusal deletes current.json; a build already refused is just passed over.
      expect_none_and_nothing_written(0, std::string(c.refused));
    }
  }
}

TEST_F(Choose, RefusedSplitsLines) {
  const struct {
    std::string_view text;
    // Text is split at each LF and one CR before it is dropped, so "a\r\r\n" keeps one CR. A last
    // piece without LF counts as a line, but nothing is added after a final LF.
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\nb\r", {"a", "b\r"}},
      {"a\r\r\n", {"a\r"}},
      {" a \n", {" a "}},
  };
  for (const auto& c : cases) {
    put("refused", c.text);
    EXPECT_EQ(refused(game), c.lines) << c.text;
  }
  fs::remove(game / "refused");
  EXPECT_EQ(refused(game), std::vector<std::string>{});
  // One invalid byte empties the whole list; the valid line "a" before it is not kept.
  put("refused", "a\n\xff\n");
  EXPECT_EQ(refused(game), std::vector<std::string>{});
}

TEST_F(Choose, FilesAreReadUpTo65536Bytes) {
  // The same JSON value, padded inside to end exactly at the limit and one byte later.
  const std::string json = R"({"build":"b7","pack":"packs/b7.json","version":9)";
  // Text and spaces fill 65535 bytes and the closing brace is byte 65536; the next file pushes the
  // brace to byte 65537.
  put("current.json", json + std::string(65535 - json.size(), ' ') + "}");
  EXPECT_TRUE(choose(game, 0));
  put("current.json", json + std::string(65536 - json.size(), ' ') + "}");
  fs::remove(game / "attempts");
  expect_none_and_nothing_written(0, "one byte too long");

  // A refused name past the limit is not seen.
  current();
  put("refused", std::string(65536, '\n') + "b7\n");
  EXPECT_TRUE(choose(game, 0));
  // 65533 line feeds and the three bytes of "b7\n" make exactly 65536, so the name is still read.
  put("refused", std::string(65533, '\n') + "b7\n");
  EXPECT_EQ(choose(game, 0), std::nullopt);
}

TEST_F(Choose, UnreadableCurrentMeansNone) {
  // The cases are an empty file, text that is no JSON, text after the value, a byte order mark, an
  // array around the object, and invalid UTF-8.
  for (std::string_view text :
       {"", "not json", R"({"build":"b7","pack":"packs/b7.json","version":9} x)",
        "\xEF\xBB\xBF{\"build\":\"b7\",\"pack\":\"packs/b7.json\",\"version\":9}",
        R"([{"build":"b7","pack":"packs/b7.json","version":9}])", "{\"build\":\"b7\xff\"}"}) {
    put("current.json", text);
    expect_none_and_nothing_written(0, std::string(text));
  }
  fs::remove(game / "current.json");
  expect_none_and_nothing_written(0, "missing");
  EXPECT_EQ(choose(dir / "no-such-game", 0), std::nullopt);
}

TEST_F(Choose, RefuseDoesEachStepWhateverTheOthersDo) {
  current();
  put("attempts", "b7 1\n");
  refuse(game, "b7");
  // current.json and attempts are already gone here, yet b8 is still added after b7.
  refuse(game, "b8");
  EXPECT_EQ(file("refused"), "b7\nb8\n");
  EXPECT_FALSE(fs::exists(game / "current.json"));
  EXPECT_FALSE(fs::exists(game / "attempts"));

  // The refused list cannot be written, yet the other two steps happen.
  fs::remove(game / "refused");
  // A folder under that name makes opening the list for writing fail.
  fs::create_directory(game / "refused");
  current();
  put("attempts", "b7 1\n");
  refuse(game, "b7");
  EXPECT_FALSE(fs::exists(game / "current.json"));
  EXPECT_FALSE(fs::exists(game / "attempts"));

  // Nothing to delete and no folder at all are no errors either.
  refuse(game, "b7");
  refuse(dir / "no-such-game", "b7");
  EXPECT_FALSE(fs::exists(dir / "no-such-game"));
}

}  // namespace
}  // namespace tovik_launcher_choice
