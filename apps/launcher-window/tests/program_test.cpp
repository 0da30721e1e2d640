// The built window program: its command line run to the end, and the real
// window under a virtual display of each test's own, watched through its test
// hooks (the state snapshot and pictures on request). The same on every
// system; what only Linux can do (an X client driving the window, a command
// line that is no UTF-8) is in posix/.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "base/sha256.hpp"
#include "folder.hpp"
#include "platform/narrow_path.hpp"
#include "platform/system_error.hpp"
#include "testbed/portal/portal.hpp"
#include "testbed/signing/release.hpp"
#include "window_fixture.hpp"

namespace tovik_launcher_window {
namespace {

namespace fs = std::filesystem;
namespace kit = tovik::testbed::signing;
using namespace std::chrono_literals;
using testing::any_in;
using testing::box;
using testing::dark;
using testing::golden;
using testing::make_launcher_folder;
using testing::near;
using testing::page_at;
using testing::pixel;
using testing::Process;
using testing::Program;
using testing::read;
using testing::Rgba;
using testing::trouble_text;
using testing::Window;
using testing::write_file;

TEST_F(Program, CommandLineAndStartFailures) {
  make_launcher_folder(root);
  write_file(temp.path() / "bad" / "launcher.json", "{not json");
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
    std::string err;  // exact, or the start when it ends in "..."
  };
  const fs::path missing = temp.path() / "none";
  const std::string shown = tovik::platform::shown_path(missing);
  // The system's own words for a file that is not there: code 2 on both
  // systems (ENOENT, ERROR_FILE_NOT_FOUND).
  const std::string not_found = tovik::platform::system_error(2).to_string();
  const std::vector<Case> cases = {
      {"Bogus", {"--bogus"}, {}, 2, "error: ..."},
      {"MissingValue", {"--root"}, {}, 2, "error: ..."},
      {"AccountAlone", {"--account", "a"}, {}, 2, "error: ..."},
      {"PasswordFileAlone", {"--password-file", "p"}, {}, 2, "error: ..."},
      {"Positional", {"x"}, {}, 2, "error: ..."},
      {"NoFolder",
       {},
       {},
       1,
       "Error: start the launcher with tovik-launcher, or name its folder with --root\n"},
      // The folder's own file is in a folder that is missing too: Windows
      // says so in other words than for a missing file.
      {"NotAFolder",
       {"--root", missing.string()},
       {},
       1,
       fmt::format("Error: {} is not a launcher folder\n\nCaused by:\n    0: cannot open {}\n    1: ...",
                   shown, tovik::platform::shown_path(missing / "launcher.json"))},
      {"BadLauncherFile",
       {},
       {"TOVIK_LAUNCHER=" + (temp.path() / "bad").string()},
       1,
       fmt::format("Error: {} is not a launcher folder\n\nCaused by:\n    0: launcher.json is not valid\n...",
                   tovik::platform::shown_path(temp.path() / "bad"))},
      {"NoPack", {"--root", root.string(), "--pack", missing.string()}, {}, 1, "Error: " + not_found + "\n"},
      {"NoPasswordFile",
       {"--root", root.string(), "--account", "a", "--password-file", missing.string()},
       {},
       1,
       "Error: " + not_found + "\n"},
  };
  for (const Case& c : cases) {
    const Ended e = run(c.args, c.env);
    EXPECT_EQ(e.status, c.status) << c.name << "\n" << e.err;
    EXPECT_EQ(e.out, "") << c.name;
    if (c.err.ends_with("...")) {
      EXPECT_TRUE(e.err.starts_with(c.err.substr(0, c.err.size() - 3))) << c.name << "\n" << e.err;
    } else {
      EXPECT_EQ(e.err, c.err) << c.name;
    }
    if (c.status == 2) {
      EXPECT_NE(e.err.find("Usage: tovik-launcher-window.exe"), std::string::npos) << c.name;
    }
  }
  // Reported on standard error although the program has no console.
  EXPECT_NE(run({"--root", missing.string()}).err.find("(os error "), std::string::npos);
  const Ended help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_NE(help.out.find("--qa-directory QA_DIRECTORY"), std::string::npos) << help.out;
}

TEST_F(Window, OpensOnTheFolderAndAnswersItsHooks) {
  make_launcher_folder(root);
  open({"--root", root.string(), "--qa-directory", qa.string()});
  const auto settled = state([](const auto& v) { return text(v, "update") == "Offline"; });
  ASSERT_TRUE(settled);
  EXPECT_EQ(*settled->find("pid")->u64(), static_cast<std::uint64_t>(window->id()));
  EXPECT_EQ(text(*settled, "build"), "b1");
  EXPECT_EQ(*settled->find("can_play")->boolean(), true);
  EXPECT_EQ(*settled->find("from_pack")->boolean(), false);
  EXPECT_EQ(text(*settled, "status"), "Couldn't check for updates. You can still play the installed build.");

  const auto shot = picture(R"({"name":"offline"})", "offline");
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->width, 960);
  EXPECT_EQ(shot->height, 640);
  // The wordmark in the header, a dark page everywhere else, opaque.
  EXPECT_TRUE(any_in(*shot, 320, 41, 640, 109, golden));
  EXPECT_FALSE(any_in(*shot, 0, 0, 300, 30, golden));
  EXPECT_TRUE(dark(pixel(*shot, 5, 635)));
  EXPECT_EQ(pixel(*shot, 5, 635).a, 255);
  // The status line of an offline launcher is drawn in the panel in its
  // trouble colour, a warm red (#e58a6a).
  EXPECT_TRUE(any_in(*shot, box(page_at().panel_box), trouble_text));

  // Names that would lead elsewhere, and requests that are no JSON, give
  // the default name; capture.json is gone each time.
  for (const std::string_view request : {R"({"name":"../escape"})", "no json", R"({"name":"CON"})"}) {
    fs::remove(qa / "capture.png");
    ASSERT_TRUE(picture(request, "capture")) << request;
    EXPECT_FALSE(fs::exists(qa / "capture.json"));
  }
  EXPECT_FALSE(fs::exists(qa.parent_path() / "escape.png"));
  EXPECT_EQ(window->wait(0ms), std::nullopt) << "the window is still open";
}

TEST_F(Window, AHostileFolderStillOpensAndTellsThePlayer) {
  // A portal address the client cannot use, and nothing can be written
  // below the folder (game is a file): the build still plays.
  make_launcher_folder(root, "ftp://nowhere");
  write_file(root / "game", "not a folder");
  open({"--root", root.string(), "--qa-directory", qa.string()});
  const auto settled = state([](const auto& v) { return text(v, "update") != "Checking"; });
  ASSERT_TRUE(settled);
  EXPECT_EQ(text(*settled, "update"), "Offline");
  EXPECT_EQ(*settled->find("can_play")->boolean(), true);
  const auto shot = picture(R"({"name":"hostile"})", "hostile");
  ASSERT_TRUE(shot);
  EXPECT_TRUE(any_in(*shot, box(page_at().panel_box), trouble_text));
}

// The build a launcher folder of these tests starts on: b1 with its game.
kit::ReleaseOptions first_build() {
  return {.platform = "pc",
          .release = "main",
          .build = "b1",
          .version = 1,
          .app = "pc-shell-1",
          .files = {{"tovik-viewer.exe", "game one"}}};
}

// A folder installed read-only, or on a medium that is: it can be read, but
// nothing can be written anywhere below it. With nothing new the installed
// build plays; a new build cannot be put anywhere, and the player is told.
TEST_F(Window, AReadOnlyFolderStillOpensAndTellsThePlayer) {
  const kit::Signer signer = kit::ed25519_signer("release-key").value();
  kit::ReleaseOptions b1 = first_build();
  kit::ReleaseOptions b2 = b1;
  b2.build = "b2";
  b2.version = 2;
  b2.files = {{"tovik-viewer.exe", "game two"}};
  const std::string refused =
      "The update failed: Windows refused access to one of the game's files. An antivirus often does this: "
      "allow the game's folder in it, then try again.";
  const struct Case {
    std::string name;
    bool offered;  // b2 on the portal, or only b1
    bool with_game;
    std::string update;
    std::string status;
    bool can_play;
  } cases[] = {
      {"up-to-date", false, false, "Ready", "The game is up to date.", true},
      {"offered", true, false, "Failed(\"" + refused + "\")", refused, false},
      {"offered-with-game", true, true, "Failed(\"" + refused + "\")", refused, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto portal = tovik::testbed::Portal::start({}).value();
    kit::publish(*portal, kit::signed_release(signer, c.offered ? b2 : b1).value());
    root = temp.path() / c.name / "launcher";
    qa = temp.path() / ("qa-" + c.name);
    make_launcher_folder(root, portal->address());
    fs::remove(root / "update.pub");
    write_file(root / "signers.json", kit::signers_file(std::vector<kit::Signer>{signer}));
    write_file(root / "bundled" / "pack.json", kit::pack_of(b1));
    write_file(root / "bundled" / "tovik-viewer.exe", "game one");
    if (c.with_game) {
      fs::create_directories(root / "game");
      if (!make_immutable(root / "game")) GTEST_SKIP() << "the file system cannot make a folder immutable";
    }
    if (!make_immutable(root)) GTEST_SKIP() << "the file system cannot make a folder immutable";
    ASSERT_FALSE(tovik::platform::write_atomic(root / "probe", "x")) << "the folder is still writable";

    open({"--root", root.string(), "--qa-directory", qa.string()});
    const auto settled = state([](const auto& v) {
      const std::string u = text(v, "update");
      return u != "Checking" && !u.starts_with("Downloading");
    });
    ASSERT_TRUE(settled);
    EXPECT_EQ(text(*settled, "update"), c.update);
    EXPECT_EQ(text(*settled, "status"), c.status);
    EXPECT_EQ(text(*settled, "build"), "b1");
    EXPECT_EQ(flag(*settled, "can_play"), c.can_play);
    const auto shot = picture("read-only-" + c.name);
    ASSERT_TRUE(shot);
    if (!c.can_play) {
      EXPECT_TRUE(any_in(*shot, box(page_at().panel_box), trouble_text));
    }
    EXPECT_EQ(window->wait(0ms), std::nullopt) << "the window is open";
    window.reset();
    EXPECT_FALSE(fs::exists(root / "game" / "builds")) << "nothing was written";
  }
}

TEST_F(Window, AFolderWithoutTheGameSaysWhy) {
  make_launcher_folder(root);
  fs::remove(root / "bundled" / "tovik-viewer.exe");
  open({"--root", root.string(), "--qa-directory", qa.string()});
  const auto settled = state([](const auto& v) { return text(v, "update") != "Checking"; });
  ASSERT_TRUE(settled);
  EXPECT_TRUE(text(*settled, "update").starts_with("Failed(")) << text(*settled, "update");
  EXPECT_EQ(*settled->find("can_play")->boolean(), false);
  EXPECT_EQ(*settled->find("has_game")->boolean(), false);
  EXPECT_FALSE(text(*settled, "status").empty());
  const auto shot = picture(R"({"name":"no-game"})", "no-game");
  ASSERT_TRUE(shot);
  EXPECT_TRUE(any_in(*shot, box(page_at().panel_box), trouble_text));
}

TEST_F(Window, ShowsTheProgressOfASlowDownloadThenFailsToRestart) {
  auto portal = tovik::testbed::Portal::start({}).value();
  const kit::Signer signer = kit::ed25519_signer("release-key").value();
  kit::ReleaseOptions b1 = first_build();
  // Bytes that gzip cannot shrink, sent slowly in pieces.
  std::string big(3 << 20, '\0');
  std::uint32_t x = 12345;
  for (char& c : big) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
  kit::ReleaseOptions b2 = b1;
  b2.build = "b2";
  b2.version = 2;
  b2.files = {
      {"tovik-viewer.exe", "game two"}, {"data.pak", big}, {"tovik-launcher-window.exe", "window two"}};
  kit::publish(*portal, kit::signed_release(signer, b2).value());
  portal->script(
      "/files/" + tovik::Sha256::hex_of(big),
      tovik::testbed::Answer{.body = tovik::testbed::gzip(big), .piece = 96 << 10, .pause = 150ms});

  // A deep folder, as a player's may be: the restart's failure names it in a
  // status longer than its block.
  root = temp.path() / "Games" / "Corravel, the launcher of the alpha test" / "installed for every player";
  make_launcher_folder(root, portal->address());
  fs::remove(root / "update.pub");
  write_file(root / "signers.json", kit::signers_file(std::vector<kit::Signer>{signer}));
  write_file(root / "bundled" / "pack.json", kit::pack_of(b1));
  write_file(root / "bundled" / "tovik-viewer.exe", "game one");
  open({"--root", root.string(), "--qa-directory", qa.string()});

  const auto moving = state([](const auto& v) {
    const std::string u = text(v, "update");
    return u.starts_with("Downloading { build: \"b2\"") && u.find("done: 0,") == std::string::npos &&
           u.find("total: 0 }") == std::string::npos;
  });
  ASSERT_TRUE(moving);
  const auto shot = picture(R"({"name":"downloading"})", "downloading");
  ASSERT_TRUE(shot);
  // The bar's orange fill in the play panel.
  const auto bar_fill = [](Rgba c) { return near(c, {232, 137, 58, 255}, 40); };
  EXPECT_TRUE(any_in(*shot, box(page_at().panel_box), bar_fill));
  const testing::Box beside_the_panel{0, box(page_at().notes).y0, box(page_at().panel_box).x0, shot->height};
  EXPECT_FALSE(any_in(*shot, beside_the_panel, bar_fill));

  // Installed, the window restarts into the shell, which this folder lacks:
  // it stays open and says so.
  const auto failed = state([](const auto& v) { return text(v, "update").starts_with("Failed("); }, 90s);
  ASSERT_TRUE(failed);
  EXPECT_NE(text(*failed, "update").find("didn't start"), std::string::npos) << text(*failed, "update");
  // The status line is the player's words; the snapshot's "update" quotes
  // them as JSON, which doubles a Windows path's backslashes.
  EXPECT_NE(text(*failed, "status").find(tovik::platform::shown_path(root / "tovik-launcher.exe")),
            std::string::npos)
      << text(*failed, "status");
  ASSERT_TRUE(picture(R"({"name":"restart-failed"})", "restart-failed"));
  EXPECT_EQ(window->wait(0ms), std::nullopt);
}

TEST_F(Window, TheShellStartsIt) {
  make_launcher_folder(root);
  fs::copy_file(TOVIK_SHELL_PROGRAM, root / "tovik-launcher.exe");
  fs::copy_file(TOVIK_WINDOW_PROGRAM, root / "bundled" / "tovik-launcher-window.exe");
  Process shell(root / "tovik-launcher.exe", {"--qa-directory", qa.string()}, display_environment(),
                temp.path() / "shell-out", temp.path() / "shell-err");
  EXPECT_EQ(shell.wait(30s), 0) << read(temp.path() / "shell-err").value_or("");
  const auto settled = state([](const auto& v) { return text(v, "update") == "Offline"; });
  ASSERT_TRUE(settled);
  const auto pid = *settled->find("pid")->u64();
  EXPECT_NE(pid, shell.id());
  EXPECT_EQ(text(*settled, "build"), "b1");
  EXPECT_TRUE(picture(R"({"name":"from-the-shell"})", "from-the-shell"));
  // The window is the shell's child, not ours: ended by its id.
  testing::end_process(static_cast<decltype(shell.id())>(pid));
}

}  // namespace
}  // namespace tovik_launcher_window
