/*
 * Checks on real files how the shell finds its root, chooses between the bundled window and a
 * downloaded build, makes the command that starts it, refuses a build and notes a failure.
 * downloaded() lays out a build on disk, pick() turns that layout into a Start, and the result is
 * compared with bundled() or b7(); command() and refuse() are handed the same two values. The
 * tests look at the files left behind as well as at the results, because a refusal shows only as a
 * new refused file and a removed current.json. The game folder is not there until something is
 * written into it.
 */
#include "launcher-shell/shell.hpp"
#include "base/test_support/files.hpp"
#include "base/test_support/temp_dir.hpp"
#include "base/test_support/variable.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/files.hpp"

namespace tovik_launcher_shell {
namespace {

namespace fs = std::filesystem;
using tovik::test_support::put;

class Shell : public testing::Test {
 protected:
  tovik::test_support::TempDir temp{"tovik-shell"};

  void SetUp() override {
    root = temp.path();
    game = root / "game";
  }

  // A downloaded build b7 of `version`, its pack, and optionally its window.
  void downloaded(std::uint64_t version, bool with_window = true) {
    // Doubled braces are fmt's escape for a literal brace, so only the inner empty pair takes the
    // version.
    put(game / "current.json",
        fmt::format(R"({{"build":"b7","library":"lib/b7.so","pack":"packs/b7.json","version":{}}})",
                    version));
    put(game / "packs" / "b7.json", "{}");
    put(game / "lib" / "b7.so", "");
    // Leaving the window out gives a build that is complete in its other files, so a refusal can
    // only come from the missing window.
    if (with_window) put(game / "builds" / "b7" / "tovik-launcher-window.exe", "");
  }
  std::optional<std::string> file(const fs::path& path) {
    // A failed read becomes nullopt, so a missing file makes a comparison fail rather than throw.
    auto text = tovik::platform::read_capped(path, 1 << 20);
    if (!text) return std::nullopt;
    return *text;
  }
  // The empty pack is what sets the bundled window apart: command() then passes no TOVIK_PACK and
  // refuse() does nothing. The file itself is not put on disk, and pick() is still expected to
  // name it.
  Start bundled() const { return Start{.exe = root / "bundled" / "tovik-launcher-window.exe", .pack = {}}; }
  Start b7() const {
    return Start{.exe = game / "builds" / "b7" / "tovik-launcher-window.exe",
                 .pack = game / "packs" / "b7.json"};
  }

  fs::path root;
  fs::path game;
};

TEST_F(Shell, RootIsTheCanonicalFolderOfTheExecutable) {
  // The executable has to exist, since a path that cannot be found falls back to the current
  // folder, as the next test shows.
  put(root / "real" / "tovik-launcher.exe", "");
  EXPECT_EQ(root_of(root / "real" / "." / "tovik-launcher.exe"), root / "real");
  EXPECT_EQ(root_of(root / "real" / ".." / "real" / "tovik-launcher.exe"), root / "real");
}

TEST_F(Shell, WithoutItsOwnPathTheRootIsTheAbsoluteCurrentFolder) {
  // The current folder belongs to the whole process, so it is put back before the temporary folder
  // is removed and before another test runs.
  const fs::path before = fs::current_path();
  fs::current_path(root);
  // No path at all, a path to nothing, and a path without a file name must each fall back in the
  // same way.
  for (const std::optional<fs::path>& exe :
       {std::optional<fs::path>(), std::optional<fs::path>(root / "missing"), std::optional<fs::path>("/")}) {
    const fs::path r = root_of(exe);
    EXPECT_EQ(r, root);
    EXPECT_TRUE(r.is_absolute());
  }
  // The window runs in another folder, so what it is given must not be relative.
  const tovik::platform::Command c = command(root_of(std::nullopt), pick(root_of(std::nullopt)), {});
  fs::current_path(before);
  EXPECT_EQ(c.program, root / "bundled" / "tovik-launcher-window.exe");
  EXPECT_NE(std::ranges::find(c.environment, "TOVIK_LAUNCHER=" + root.string()), c.environment.end());
}

TEST_F(Shell, VersionReadersTakeOnlyPlainNonNegativeIntegers) {
  // Zero doubles as "no version": 18446744073709551615 is the largest value kept, and one more
  // gives 0. The last two rows show that only the head of a long file is read. Spaces after a
  // closed object may be cut off harmlessly, but spaces before the brace push it to byte 65549,
  // beyond what is read, and leave the object unclosed.
  const std::pair<std::string, std::uint64_t> cases[] = {
      {R"({"version":12})", 12},
      {R"( {"name":"x","version":18446744073709551615} )", 18446744073709551615u},
      {R"({"version":18446744073709551616})", 0},
      {R"({"version":"15"})", 0},
      {R"({"version":15.0})", 0},
      {R"({"version":-1})", 0},
      {R"({"version":null})", 0},
      {R"({"other":3})", 0},
      {R"([{"version":3}])", 0},
      {"\xEF\xBB\xBF{\"version\":3}", 0},
      {R"({"version":3} {})", 0},
      {R"({"version":3})" + std::string(65536, ' '), 3},
      {R"({"version":3)" + std::string(65536, ' ') + "}", 0},
  };
  for (const auto& [text, version] : cases) {
    put(root / "launcher.json", text);
    put(game / "highest.json", text);
    EXPECT_EQ(bundled_version(root), version) << text.substr(0, 60);
    EXPECT_EQ(highest(game), version) << text.substr(0, 60);
  }
  EXPECT_EQ(bundled_version(root / "missing"), 0u);
  EXPECT_EQ(highest(root / "missing"), 0u);
}

TEST_F(Shell, PickAppliesTheFloorOfBothVersions) {
  // The floor is the larger of the two versions, with an absent one counting as 0, and the current
  // version must reach it: with 12 and 15, version 14 gives the bundled window and 15 gives b7.
  // The first row shows that a current version of 0 is not enough even when the floor is 0.
  const struct {
    std::optional<std::uint64_t> bundled;
    std::optional<std::uint64_t> highest;
    std::uint64_t current;
    bool downloaded;
  } cases[] = {
      {{}, {}, 0, false},  {{}, {}, 1, true},  {12, 15, 14, false}, {12, 15, 15, true},
      {15, 12, 14, false}, {15, 12, 15, true}, {15, {}, 15, true},  {{}, 15, 14, false},
  };
  for (const auto& c : cases) {
    // Each row starts clean, since an absent version means an absent file and pick() may itself
    // have written into the game folder.
    fs::remove_all(root / "launcher.json");
    fs::remove_all(game);
    if (c.bundled) put(root / "launcher.json", fmt::format(R"({{"version":{}}})", *c.bundled));
    if (c.highest) put(game / "highest.json", fmt::format(R"({{"version":{}}})", *c.highest));
    downloaded(c.current);
    EXPECT_EQ(pick(root), c.downloaded ? b7() : bundled())
        << c.bundled.value_or(0) << " " << c.highest.value_or(0) << " " << c.current;
  }
}

TEST_F(Shell, ABuildWithoutItsWindowIsRefusedSilently) {
  // Version 3 clears a floor of 0, so only the missing window can cause the refusal. No attempt is
  // counted and no error text is left for the player.
  downloaded(3, false);
  EXPECT_EQ(pick(root), bundled());
  EXPECT_EQ(file(game / "refused"), "b7\n");
  EXPECT_FALSE(fs::exists(game / "current.json"));
  EXPECT_FALSE(fs::exists(game / "attempts"));
  EXPECT_FALSE(fs::exists(game / "launcher-error.txt"));
}

TEST_F(Shell, PickStartsNoWindowOutsideTheBuildsFolder) {
  // An absolute build name would replace the whole path it is joined to.
  const fs::path elsewhere = root / "elsewhere";
  // The window really exists here, so the absolute name is turned down for where it leads and not
  // for a missing file.
  put(elsewhere / "tovik-launcher-window.exe", "");
  // The relative name climbs from builds through game to the root, and so names the same elsewhere
  // folder.
  for (const std::string& build : {elsewhere.string(), std::string("../../elsewhere")}) {
    put(game / "current.json", fmt::format(R"({{"build":"{}","pack":"packs/b7.json","version":9}})", build));
    put(game / "packs" / "b7.json", "{}");
    EXPECT_EQ(pick(root), bundled()) << build;
    EXPECT_FALSE(fs::exists(game / "attempts")) << build;
  }
}

TEST_F(Shell, PickWithNothingThereIsTheBundledWindowAndWritesNothing) {
  EXPECT_EQ(pick(root), bundled());
  EXPECT_FALSE(fs::exists(game));
}

TEST_F(Shell, CommandSetsTheFolderAndPackAndNothingElse) {
  // Values already in the environment must not leak through: the inherited pack has to vanish for
  // the bundled window, and the inherited launcher folder has to be replaced, not joined by a
  // second entry.
  const tovik::test_support::Variable pack("TOVIK_PACK", "/inherited/pack.json");
  const tovik::test_support::Variable launcher("TOVIK_LAUNCHER", "/inherited");
  const tovik::test_support::Variable other("TOVIK_SHELL_TEST_OTHER", "kept");
  // A space, a byte that is not UTF-8 and an empty argument must all arrive unchanged.
  const std::vector<std::string> args = {"--account", "a b", "\xff", ""};

  const tovik::platform::Command fallback_command = command(root, bundled(), args);
  EXPECT_EQ(fallback_command.program, bundled().exe);
  EXPECT_EQ(fallback_command.arguments, args);
  EXPECT_EQ(fallback_command.working_folder, root / "bundled");
  EXPECT_FALSE(fallback_command.input_pipe);
  EXPECT_EQ(fallback_command.error_file, std::nullopt);
  const auto& env = fallback_command.environment;
  EXPECT_EQ(std::ranges::count_if(env, [](const std::string& e) { return e.starts_with("TOVIK_PACK="); }), 0);
  EXPECT_EQ(std::ranges::count_if(env, [](const std::string& e) { return e.starts_with("TOVIK_LAUNCHER="); }),
            1);
  EXPECT_NE(std::ranges::find(env, "TOVIK_LAUNCHER=" + root.string()), env.end());
  EXPECT_NE(std::ranges::find(env, "TOVIK_SHELL_TEST_OTHER=kept"), env.end());

  const tovik::platform::Command build_command = command(root, b7(), args);
  EXPECT_EQ(build_command.working_folder, game / "builds" / "b7");
  EXPECT_EQ(std::ranges::count_if(build_command.environment,
                                  [](const std::string& e) { return e.starts_with("TOVIK_PACK="); }),
            1);
  EXPECT_NE(
      std::ranges::find(build_command.environment, "TOVIK_PACK=" + (game / "packs" / "b7.json").string()),
      build_command.environment.end());

  // A bare file name has no parent folder, so the working folder is left unset instead of being an
  // empty path.
  EXPECT_EQ(command(root, Start{.exe = "window.exe", .pack = {}}, {}).working_folder, std::nullopt);
}

TEST_F(Shell, RefuseTakesTheBuildNameFromTheWindowsFolder) {
  downloaded(3);
  refuse(root, bundled());
  EXPECT_FALSE(fs::exists(game / "refused"));
  EXPECT_TRUE(fs::exists(game / "current.json"));

  // Both have a pack, so it is the path that stops them: the first has no folder, and the folder
  // of the second is the file system root, which has no name to record.
  refuse(root, Start{.exe = "tovik-launcher-window.exe", .pack = game / "p"});
  refuse(root, Start{.exe = "/tovik-launcher-window.exe", .pack = game / "p"});
  EXPECT_FALSE(fs::exists(game / "refused"));
  EXPECT_TRUE(fs::exists(game / "current.json"));

  refuse(root, b7());
  EXPECT_EQ(file(game / "refused"), "b7\n");
  EXPECT_FALSE(fs::exists(game / "current.json"));
}

TEST_F(Shell, NoteWritesStandardErrorAndTheErrorFile) {
  testing::internal::CaptureStderr();
  note(root, "first failure");
  note(root, "/x/tovik-launcher-window.exe: No such file or directory (os error 2)");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tovik-launcher: first failure\n"
            "tovik-launcher: /x/tovik-launcher-window.exe: No such file or directory (os error 2)\n");
  // Standard error collects both messages, while the file holds just the latest, without the
  // prefix or the line end.
  EXPECT_EQ(file(game / "launcher-error.txt"),
            "/x/tovik-launcher-window.exe: No such file or directory (os error 2)");
}

TEST_F(Shell, NoteIgnoresAGameFolderThatCannotBeMade) {
  // A regular file in the folder's place makes the error file impossible to write; the message
  // must still reach standard error and the file must stay as it was.
  put(root / "game", "a file where the folder should be");
  testing::internal::CaptureStderr();
  note(root, "still reported");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "tovik-launcher: still reported\n");
  EXPECT_EQ(file(root / "game"), "a file where the folder should be");
}

}  // namespace
}  // namespace tovik_launcher_shell
