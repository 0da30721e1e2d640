#include "launcher/editor/start.hpp"

#include <gtest/gtest.h>

#include "base/test_support/wait.hpp"
#include "launcher/editor/tests/fixture.hpp"
#include "launcher/editor/tests/start_fixture.hpp"
#include "testbed/game/game.hpp"

namespace tovik_launcher::editor {
namespace {

using namespace testing;
using start_testing::EditorStart;
namespace stand_in = tovik::testbed::game;

TEST_F(EditorStart, Arguments) {
  const std::string settings = (root / "game" / "viewer-settings.json").string();
  const std::string props = (map / "assets" / "props").string();
  const std::string characters = (map / "assets" / "characters").string();
  EXPECT_EQ(arguments(root, channel),
            (std::vector<std::string>{"--editor", (map / "assets" / "world" / "w.json").string(), "--props",
                                      props, "--characters", characters, "--settings", settings}));

  // The channel still names w, but with w.json gone and only the folder clearing put in its place,
  // the arguments name clearing. The address adds its option and value at the end.
  fs::remove(map / "assets" / "world" / "w.json");
  fs::create_directories(map / "assets" / "world" / "clearing");
  channel.pie_wsl = "172.20.0.1:7777";
  EXPECT_EQ(arguments(root, channel),
            (std::vector<std::string>{"--editor", (map / "assets" / "world" / "clearing").string(), "--props",
                                      props, "--characters", characters, "--settings", settings, "--pie-wsl",
                                      "172.20.0.1:7777"}));
}

TEST_F(EditorStart, ItsStandardErrorGoesToTheLog) {
  const std::vector<std::string> extra{"--stand-in-say=Error: no world"};
  auto started = start(root, channel, TOVIK_STAND_IN_GAME, extra, context.diagnostics);
  ASSERT_TRUE(started) << started.error().to_string();
  EXPECT_EQ(ended(*started).code, 0u);
  EXPECT_EQ(read(root / "editor-errors.log"), "Error: no world\n");
  EXPECT_EQ(read(root / "editor-opened.txt"), (map / "assets" / "world" / "w.json").string());
}

// A marker that cannot be removed and a log that cannot be made are told on
// one line each; the editor starts all the same.
TEST_F(EditorStart, MarkerAndLogTroublesDoNotStopTheStart) {
  // The folder inside matters: an empty folder could be removed like a file, one with content
  // cannot.
  fs::create_directories(root / "editor-opened.txt" / "inside");
  fs::create_directories(root / "editor-errors.log");
  auto started = start(root, channel, TOVIK_STAND_IN_GAME, {std::string(stand_in::no_marker_option)},
                       context.diagnostics);
  ASSERT_TRUE(started) << started.error().to_string();
  EXPECT_EQ(ended(*started).code, 0u);
  const std::vector<std::string> said = lines();
  // The order is fixed too: the marker's trouble is told before the log's.
  ASSERT_EQ(said.size(), 2u);
  EXPECT_TRUE(said[0].starts_with((root / "editor-opened.txt").string() + ": ")) << said[0];
  EXPECT_TRUE(said[1].starts_with((root / "editor-errors.log").string() + ": ")) << said[1];
}

TEST_F(EditorStart, AProgramThatCannotRunIsAnError) {
  // Nothing is put at this path, so the failure comes from starting the program, and the message
  // must name it.
  const fs::path missing = root / "editor" / "builds" / "b1" / "tovik-viewer.exe";
  auto started = start(root, channel, missing, {}, context.diagnostics);
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().to_string().starts_with("cannot start " + missing.string() + ": "))
      << started.error().to_string();
}

}  // namespace
}  // namespace tovik_launcher::editor
