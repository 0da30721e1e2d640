// Launcher folders on paths a player's system may give: letters beyond ASCII,
// and longer than Windows' old limit of 260 characters. The window opens on
// each, checks for updates, and offers the installed build as on any other.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "folder.hpp"
#include "window_fixture.hpp"

namespace tovik_launcher_window {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::any_in;
using testing::box;
using testing::golden;
using testing::make_launcher_folder;
using testing::page_at;
using testing::trouble_text;
using testing::Window;

class FolderPaths : public Window {};

TEST_F(FolderPaths, TheWindowOpensOnEachAndSaysTheLauncherIsOffline) {
  // Each name well below a folder name's own limit of 255.
  const std::string deep(120, 'd');
  const struct Case {
    std::string name;
    fs::path root;
  } cases[] = {
      {"NonAscii", temp.path() / "Spiele für Zoë" / "Корравел 游戏"},
      {"Long", temp.path() / deep / deep / deep / "launcher"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    root = c.root;
    qa = temp.path() / ("qa-" + c.name);
    if (c.name == "Long") {
      ASSERT_GT(root.native().size(), 260u);
    }
    make_launcher_folder(root);
    open({"--root", root.string(), "--qa-directory", qa.string()});
    const auto settled = state([](const auto& v) { return text(v, "update") != "Checking"; });
    ASSERT_TRUE(settled);
    EXPECT_EQ(text(*settled, "update"), "Offline");
    EXPECT_EQ(text(*settled, "build"), "b1");
    EXPECT_EQ(flag(*settled, "can_play"), true);
    EXPECT_EQ(text(*settled, "status"),
              "Couldn't check for updates. You can still play the installed build.");
    const auto shot = picture("path-" + c.name);
    ASSERT_TRUE(shot);
    EXPECT_TRUE(any_in(*shot, 320, 41, 640, 109, golden));
    EXPECT_TRUE(any_in(*shot, box(page_at().panel_box), trouble_text));
    EXPECT_EQ(window->wait(0ms), std::nullopt) << "the window is open";
    window.reset();
  }
}

}  // namespace
}  // namespace tovik_launcher_window
