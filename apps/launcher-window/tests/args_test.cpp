/*
 * Checks the way from a command line to a launcher in three parts: parsing alone, building from
 * options and the shell's values, and printing an error chain. The parsing tests go through two
 * helpers that put a program path in front and expect either options or an early ending. The
 * building tests share a fixture with two launcher folders whose builds have different names, so
 * the build that comes out shows which folder was opened. They fill the option structs directly,
 * without parsing, and no window is opened.
 */
#include <gtest/gtest.h>

#include "base/test_support/files.hpp"
#include "base/test_support/temp_dir.hpp"
#include "entry.hpp"
#include "folder.hpp"
#include "platform/narrow_path.hpp"
#include "platform/system_error.hpp"

namespace tovik_launcher_window {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// Returns the options of a command line that should parse. An early ending is recorded as a test
// failure and default options come back, so the calling test runs on and may report further
// mismatches.
Args parsed(std::vector<std::string> argv) {
  argv.insert(argv.begin(), "/some/where/tovik-launcher-window.exe");
  auto result = parse_args(argv);
  if (auto* ended = std::get_if<Ended>(&result)) {
    ADD_FAILURE() << "ended with " << ended->status << ": " << ended->err;
    return {};
  }
  return std::get<Args>(std::move(result));
}

// The counterpart of `parsed`: options where an ending was expected are the failure. Index 1 is
// the first argument the test gave, since the program path now sits at 0.
Ended ended(std::vector<std::string> argv) {
  argv.insert(argv.begin(), "/some/where/tovik-launcher-window.exe");
  auto result = parse_args(argv);
  if (!std::holds_alternative<Ended>(result)) {
    ADD_FAILURE() << "parsed " << (argv.size() > 1 ? argv[1] : "");
    return {};
  }
  return std::get<Ended>(std::move(result));
}

TEST(ParseArgs, EveryOption) {
  // `-bridge` and `--x=1` look like options themselves, yet each must be taken as the value of the
  // option before it.
  const Args a = parsed({"--root", "/r", "--pack", "/p.json", "--account", "naïve", "--password-file", "/pw",
                         "--game-arg", "-bridge", "--game-arg", "dir", "--open-editor", "--editor-arg",
                         "--x=1", "--qa-directory", "/qa"});
  EXPECT_EQ(a.root, fs::path("/r"));
  EXPECT_EQ(a.pack, fs::path("/p.json"));
  EXPECT_EQ(a.account, "naïve");
  EXPECT_EQ(a.password_file, fs::path("/pw"));
  EXPECT_EQ(a.game_arguments, (std::vector<std::string>{"-bridge", "dir"}));
  EXPECT_TRUE(a.open_editor);
  EXPECT_EQ(a.editor_arguments, (std::vector<std::string>{"--x=1"}));
  EXPECT_EQ(a.qa_directory, fs::path("/qa"));

  // With no arguments the optionals must be absent, not present and empty, because from_args falls
  // back to the shell only when they are absent.
  const Args none = parsed({});
  EXPECT_FALSE(none.root || none.pack || none.account || none.password_file || none.qa_directory);
  EXPECT_TRUE(none.game_arguments.empty());
  EXPECT_FALSE(none.open_editor);

  // Opening the editor doesn't depend on the account and password pair.
  const Args editor = parsed({"--open-editor"});
  EXPECT_TRUE(editor.open_editor);
  EXPECT_FALSE(editor.account);
}

TEST(ParseArgs, PathsAreReadAsUtf8) {
  const Args a = parsed({"--root", "C:\\Users\\Zoë Ångström\\Corravel", "--pack", "Дом/pack.json",
                         "--password-file", "東京/pw", "--account", "a", "--qa-directory", "qa 🐉"});
  // The u8 literals build the expected paths from UTF-8 on every platform, while a plain literal
  // would be read in the system's narrow encoding on Windows.
  EXPECT_EQ(a.root, fs::path(u8"C:\\Users\\Zoë Ångström\\Corravel"));
  EXPECT_EQ(a.pack, fs::path(u8"Дом/pack.json"));
  EXPECT_EQ(a.password_file, fs::path(u8"東京/pw"));
  EXPECT_EQ(a.qa_directory, fs::path(u8"qa 🐉"));
}

TEST(ParseArgs, BadCommandLinesEndWithStatus2AndTheUsage) {
  // In order: an unknown option, a short form that isn't defined, a missing value, a repeated
  // single option, each half of the account pair alone, an account with the byte 0xff, which UTF-8
  // never contains, a stray word, and a value given to a plain switch.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"-r", "/r"},
      {"--root"},
      {"--root", "/a", "--root", "/b"},
      {"--account", "a"},
      {"--password-file", "/pw"},
      {"--account", "a\xff", "--password-file", "/pw"},
      {"positional"},
      {"--open-editor=yes"},
  };
  for (const auto& argv : cases) {
    const Ended e = ended(argv);
    EXPECT_EQ(e.status, 2) << argv.front();
    EXPECT_EQ(e.out, "") << argv.front();
    // The usage line carries only the last component of the program path, with the directories
    // gone.
    EXPECT_NE(e.err.find("Usage: tovik-launcher-window.exe"), std::string::npos) << argv.front() << "\n"
                                                                                 << e.err;
  }
}

TEST(ParseArgs, HelpGoesToStandardOutput) {
  for (const std::string flag : {"--help", "-h"}) {
    const Ended e = ended({flag});
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.err, "");
    for (const std::string_view text :
         {"The window's command line (`tovik-launcher-window`, ADR 0128)", "Usage: tovik-launcher-window.exe",
          "--root ROOT", "--pack PACK", "--account ACCOUNT", "--password-file PASSWORD_FILE",
          "--game-arg GAME_ARGUMENTS", "--open-editor", "--editor-arg EDITOR_ARGUMENTS",
          "--qa-directory QA_DIRECTORY", "QA: the file holding `--account`'s password"}) {
      EXPECT_NE(e.out.find(text), std::string::npos) << text << "\n" << e.out;
    }
  }
}

class FromArgs : public ::testing::Test {
 protected:
  // Declared ahead of the two folders because members are initialized in this order and both paths
  // are built from it.
  tovik::test_support::TempDir temp{"from-args"};
  fs::path here = temp.path() / "here";
  fs::path there = temp.path() / "there";

  void SetUp() override {
    testing::make_launcher_folder(here);
    testing::make_launcher_folder(there);
    // Replaces the build in `there` with b9 while `here` keeps b1, so a test can tell from the
    // build's name which folder was used.
    write_file(there / "bundled" / "pack.json", testing::pack_text("b9", 9));
  }

  // Runs from_args with a context whose diagnostics are dropped, to keep them out of the test's
  // output.
  tovik::Result<Built> build(Shell shell, Args args) {
    tovik_launcher::Context context;
    context.diagnostics = [](std::string_view) {};
    return from_args(std::move(shell), std::move(args), std::move(context), tovik_launcher::Clock::now());
  }
};

TEST_F(FromArgs, TheCommandLineWinsOverTheShell) {
  // Both sources name a folder and they disagree: b1 below proves that `here`, from the command
  // line, was opened. The next build leaves the option out and gets b9 from the shell's folder.
  auto built = build(Shell{.launcher = there.string(), .pack = std::nullopt},
                     Args{.root = here, .qa_directory = temp.path() / "qa"});
  ASSERT_TRUE(built) << built.error().to_string();
  EXPECT_EQ(built->launcher.folder.root, here);
  EXPECT_EQ(built->launcher.running.manifest.build, "b1");
  EXPECT_FALSE(built->launcher.running.downloaded);
  EXPECT_EQ(built->qa_directory, temp.path() / "qa");

  built = build(Shell{.launcher = there.string(), .pack = std::nullopt}, Args{});
  ASSERT_TRUE(built) << built.error().to_string();
  EXPECT_EQ(built->launcher.folder.root, there);
  EXPECT_EQ(built->launcher.running.manifest.build, "b9");

  write_file(temp.path() / "a.json", testing::pack_text("ba", 3));
  write_file(temp.path() / "b.json", testing::pack_text("bb", 4));
  // The same contest for the pack: bb comes from the command line, ba from the shell. Naming a
  // pack at all is what makes the running build count as downloaded.
  built = build(Shell{.launcher = here.string(), .pack = (temp.path() / "a.json").string()},
                Args{.pack = temp.path() / "b.json"});
  ASSERT_TRUE(built) << built.error().to_string();
  EXPECT_EQ(built->launcher.running.manifest.build, "bb");
  EXPECT_TRUE(built->launcher.running.downloaded);
  built = build(Shell{.launcher = here.string(), .pack = (temp.path() / "a.json").string()}, Args{});
  ASSERT_TRUE(built) << built.error().to_string();
  EXPECT_EQ(built->launcher.running.manifest.build, "ba");
}

// The shell names the folder in UTF-8, whatever letters the player's name
// gives it; the folder opened is that one.
TEST_F(FromArgs, AFolderNamedInAnyLettersIsTheOneOpened) {
  const fs::path root = temp.path() / u8"Zoë Ångström Дом";
  testing::make_launcher_folder(root);
  const std::string root_text = tovik::platform::narrow_path(root);
  // The expected name is spelled in bytes, so the check doesn't depend on how the compiler encodes
  // literals: ë must be C3 AB and Д must be D0 94. Joining an empty component adds the separator
  // after the temporary directory.
  ASSERT_EQ(root_text, tovik::platform::narrow_path(temp.path() / "") +
                           "Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m \xd0\x94\xd0\xbe\xd0\xbc");

  auto built = build(Shell{.launcher = root_text, .pack = std::nullopt}, Args{});
  ASSERT_TRUE(built) << built.error().to_string();
  EXPECT_EQ(built->launcher.folder.root, root);
  EXPECT_EQ(built->launcher.running.manifest.build, "b1");
}

// A developer's editor.json names a Windows path in any letters; the
// checkout is that path, and the message about it shows it as written.
TEST_F(FromArgs, TheEditorChannelNamesAPathInAnyLetters) {
  // In the raw string the doubled backslashes are JSON escapes, so the path read has single ones,
  // as in the u8 literal compared below.
  write_file(here / "editor.json", R"({"map":"C:\\Users\\Zoë Ångström\\tovik-map","world":"w"})");
  auto built = build(Shell{.launcher = tovik::platform::narrow_path(here), .pack = std::nullopt}, Args{});
  ASSERT_TRUE(built) << built.error().to_string();
  ASSERT_TRUE(built->launcher.editor_channel);
  // The channel slot holds either a readable channel or the text of what went wrong, so the
  // pointer is null in the second case and the text is printed.
  const auto* channel = std::get_if<tovik_launcher::editor::Channel>(&*built->launcher.editor_channel);
  ASSERT_NE(channel, nullptr) << std::get<std::string>(*built->launcher.editor_channel);
  EXPECT_EQ(channel->map, fs::path(u8"C:\\Users\\Zoë Ångström\\tovik-map"));
  const std::optional<std::string> missing = channel->missing(built->launcher.folder);
  ASSERT_TRUE(missing);
  EXPECT_NE(missing->find("There's no map checkout at C:\\Users\\Zoë Ångström\\tovik-map. "),
            std::string::npos)
      << *missing;

  // A channel that cannot be read is named by its path, in a folder named
  // in any letters too.
  const fs::path root = temp.path() / u8"Zoë 東京";
  testing::make_launcher_folder(root);
  // An unclosed brace is invalid JSON. The build still succeeds, because a bad editor channel is
  // kept in the launcher as text and doesn't fail the start.
  write_file(root / "editor.json", "{");
  built = build(Shell{.launcher = tovik::platform::narrow_path(root), .pack = std::nullopt}, Args{});
  ASSERT_TRUE(built) << built.error().to_string();
  const auto* failure = std::get_if<std::string>(&*built->launcher.editor_channel);
  ASSERT_NE(failure, nullptr);
  EXPECT_TRUE(failure->starts_with(tovik::platform::narrow_path(root / "editor.json") +
                                   " is not a valid editor channel"))
      << *failure;
}

TEST_F(FromArgs, AFolderNamedInAnyLettersIsShownAsNamed) {
  const fs::path root = temp.path() / u8"Zoë Ångström 東京";
  // The folder exists but holds no launcher.json, so opening it is what fails. The name must then
  // appear intact twice, in the outer message and in the path of the file.
  fs::create_directories(root);
  const std::string root_text = tovik::platform::narrow_path(root);
  auto built = build(Shell{.launcher = root_text, .pack = std::nullopt}, Args{});
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().to_string(),
            fmt::format("{} is not a launcher folder: cannot open {}: {}", root_text,
                        tovik::platform::narrow_path(root / "launcher.json"),
                        tovik::test_support::missing_file_words(root)));
}

TEST_F(FromArgs, TestOptionsReachTheLauncher) {
  // No account is given, so the editor flag must arrive without switching on `qa_play` or filling
  // in a username.
  auto built = build(Shell{.launcher = here.string(), .pack = std::nullopt},
                     Args{.game_arguments = {"-a", "b"}, .open_editor = true, .editor_arguments = {"--e"}});
  ASSERT_TRUE(built) << built.error().to_string();
  EXPECT_EQ(built->launcher.game_arguments, (std::vector<std::string>{"-a", "b"}));
  EXPECT_EQ(built->launcher.editor_arguments, (std::vector<std::string>{"--e"}));
  EXPECT_TRUE(built->launcher.qa_open_editor);
  EXPECT_FALSE(built->launcher.qa_play);
  EXPECT_EQ(built->launcher.sign_in.username, "");
}

TEST_F(FromArgs, OnlyLineEndsAreTrimmedFromThePassword) {
  struct Case {
    std::string file;
    std::string password;
  };
  // The first file loses all five of its trailing characters. Spaces at either end and a line feed
  // in the middle stay, and a file of nothing but a line end gives an empty password that still
  // turns on `qa_play`.
  const Case cases[] = {
      {"secret\r\n\r\n\n", "secret"},
      {"  two words \n", "  two words "},
      {"line\nbreak\r\n", "line\nbreak"},
      {"\r\n", ""},
      {"plain", "plain"},
  };
  for (const Case& c : cases) {
    write_file(temp.path() / "pw", c.file);
    auto built = build(Shell{.launcher = here.string(), .pack = std::nullopt},
                       Args{.account = "ann", .password_file = temp.path() / "pw"});
    ASSERT_TRUE(built) << built.error().to_string();
    EXPECT_EQ(built->launcher.sign_in.username, "ann");
    EXPECT_EQ(built->launcher.sign_in.password, c.password);
    EXPECT_TRUE(built->launcher.qa_play);
  }
}

TEST_F(FromArgs, Failures) {
  struct Case {
    std::string name;
    Shell shell;
    Args args;
    std::string text;
  };
  // One byte over the cap, the smallest size that must be refused.
  write_file(temp.path() / "huge", std::string(max_password_file_bytes + 1, 'x'));
  const std::string missing = tovik::test_support::missing_file_words(temp.path());
  // Messages are compared whole, so a change of wording or of added context shows up here. The
  // empty variable yields a message that starts with a space, as the folder's name in front is
  // empty, and the file looked for is a bare launcher.json. A missing pack or password file gives
  // the system's words with no prefix.
  const std::vector<Case> cases = {
      {"NoFolder", Shell{}, Args{}, "start the launcher with tovik-launcher, or name its folder with --root"},
      {"EmptyVariable", Shell{.launcher = "", .pack = std::nullopt}, Args{},
       " is not a launcher folder: cannot open launcher.json: " + missing},
      {"NoLauncherFile", Shell{}, Args{.root = temp.path()},
       fmt::format("{} is not a launcher folder: cannot open {}: {}", temp.path().string(),
                   (temp.path() / "launcher.json").string(), missing)},
      {"NoPack", Shell{}, Args{.root = here, .pack = temp.path() / "none.json"}, missing},
      {"NoPasswordFile", Shell{}, Args{.root = here, .account = "a", .password_file = temp.path() / "none"},
       missing},
      {"HugePasswordFile", Shell{}, Args{.root = here, .account = "a", .password_file = temp.path() / "huge"},
       fmt::format("{} is over {} bytes", (temp.path() / "huge").string(), max_password_file_bytes)},
  };
  for (const Case& c : cases) {
    auto built = build(c.shell, c.args);
    ASSERT_FALSE(built) << c.name;
    EXPECT_EQ(built.error().to_string(), c.text) << c.name;
  }
  // A folder given as the password file is the system's own refusal.
  auto folder = build(Shell{}, Args{.root = here, .account = "a", .password_file = temp.path()});
  ASSERT_FALSE(folder);
  // The system's error for reading a directory differs between platforms, so the expected text is
  // made from the code found in the error itself. No added context is allowed around it.
  const tovik::Error* io = tovik::find_kind(folder.error(), tovik::Kind::system_io);
  ASSERT_NE(io, nullptr) << folder.error().to_string();
  EXPECT_EQ(folder.error().to_string(), tovik::platform::system_error(io->os_error()).to_string());
}

TEST(Report, ShowsTheChainUnderCausedBy) {
  EXPECT_EQ(report(tovik::Error("alone")), "Error: alone\n");
  EXPECT_EQ(report(tovik::Error("inner").context("outer")), "Error: outer\n\nCaused by:\n    inner\n");
  // Each `context` call wraps the error in an outer message, so the last one added, a, leads, and
  // the causes count inwards from b.
  EXPECT_EQ(report(tovik::Error("c").context("b").context("a")),
            "Error: a\n\nCaused by:\n    0: b\n    1: c\n");
}

}  // namespace
}  // namespace tovik_launcher_window
