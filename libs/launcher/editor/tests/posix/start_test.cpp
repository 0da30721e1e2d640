#include <stdlib.h>

#include <gtest/gtest.h>

#include "base/test_support/pipe_trap.hpp"
#include "base/test_support/wait.hpp"
#include "launcher/editor/start.hpp"
#include "launcher/editor/tests/fixture.hpp"
#include "launcher/editor/tests/start_fixture.hpp"
#include "testbed/game/game.hpp"

// This process's variables, a pipe in the log's place and this system's
// words for a folder there.

namespace tovik_launcher::editor {
namespace {

using namespace testing;
namespace stand_in = tovik::testbed::game;

class PosixEditorStart : public start_testing::EditorStart {};

TEST_F(PosixEditorStart, StartsInTheCheckoutWithItsOwnEnvironment) {
  // Both leftovers must be gone afterwards: the marker removed, the log emptied.
  put(root / "editor-opened.txt", "left from an earlier run");
  put(root / "editor-errors.log", "an earlier run's complaints\n");
  // Set here because a child inherits this process's variables by default; the record must show
  // neither.
  ASSERT_EQ(::setenv("TOVIK_PACK", "/somewhere/pack.json", 1), 0);
  ASSERT_EQ(::setenv("TOVIK_LAUNCHER", root.c_str(), 1), 0);
  const std::vector<std::string> extra{std::string(stand_in::no_marker_option), "--stand-in-exit=3"};
  auto started = start(root, channel, TOVIK_STAND_IN_GAME, extra, context.diagnostics);
  ::unsetenv("TOVIK_PACK");
  ::unsetenv("TOVIK_LAUNCHER");
  ASSERT_TRUE(started) << started.error().to_string();
  EXPECT_EQ(ended(*started).code, 3u);

  // Read after ended(), when the program has finished with its record.
  const stand_in::Record seen = stand_in::read_record(map / stand_in::record_file).value();
  std::vector<std::string> expected = arguments(root, channel);
  expected.insert(expected.end(), extra.begin(), extra.end());
  EXPECT_EQ(seen.arguments, expected);
  EXPECT_EQ(seen.working_folder, map);
  EXPECT_EQ(seen.variable("TOVIK_EDITOR_HOLD"), "1");
  EXPECT_EQ(seen.variable("TOVIK_EDITOR_OPENED"), (root / "editor-opened.txt").string());
  EXPECT_EQ(seen.variable("TOVIK_PACK"), std::nullopt);
  EXPECT_EQ(seen.variable("TOVIK_LAUNCHER"), std::nullopt);
  EXPECT_FALSE(fs::exists(root / "editor-opened.txt"));
  EXPECT_EQ(read(root / "editor-errors.log"), "");
  EXPECT_TRUE(lines().empty());
}

// A pipe in the log's place would hold the interface thread up for good.
TEST_F(PosixEditorStart, APipeInTheLogsPlaceIsToldAndPassedBy) {
  tovik::test_support::PipeTrap trap(root / "editor-errors.log");
  auto started = trap.call([&] {
    return start(root, channel, TOVIK_STAND_IN_GAME, {std::string(stand_in::no_marker_option)},
                 context.diagnostics);
  });
  // The outer result says whether the call came back from the pipe, the inner one whether the
  // start succeeded.
  ASSERT_TRUE(started) << "waited on the pipe";
  ASSERT_TRUE(*started) << (*started).error().to_string();
  EXPECT_EQ(ended(**started).code, 0u);
  const std::string log = (root / "editor-errors.log").string();
  EXPECT_EQ(lines(), std::vector<std::string>{log + ": " + log + " is a pipe, not a file"});
}

TEST_F(PosixEditorStart, MarkerAndLogTroublesDoNotStopTheStart) {
  fs::create_directories(root / "editor-errors.log");
  auto started = start(root, channel, TOVIK_STAND_IN_GAME, {std::string(stand_in::no_marker_option)},
                       context.diagnostics);
  ASSERT_TRUE(started) << started.error().to_string();
  EXPECT_EQ(ended(*started).code, 0u);
  const std::vector<std::string> said = lines();
  // No marker was put here, and its absence earns no line.
  ASSERT_EQ(said.size(), 1u);
  EXPECT_TRUE(said[0].starts_with((root / "editor-errors.log").string() + ": Is a directory")) << said[0];
}

}  // namespace
}  // namespace tovik_launcher::editor
