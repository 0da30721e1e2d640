#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>

#include "launcher/editor/start.hpp"
#include "launcher/editor/tests/fixture.hpp"
#include "launcher/launcher.hpp"

// An editor reaped behind the launcher's back: waitpid and ECHILD are this
// system's.

namespace tovik_launcher {
namespace {

using namespace editor::testing;

const Clock::time_point first_frame = Clock::time_point(std::chrono::hours(1000));
const std::chrono::system_clock::time_point wall{};
const Clock::time_point before_any_start{};

class PosixEditorPress : public ::testing::Test, public EditorFolder {
 public:
  editor::Channel channel{.map = map, .world = "w", .pie_wsl = std::nullopt};

  Launcher launcher() {
    Launcher l = Launcher::from_parts(folder, running, context, first_frame);
    l.update = update::Ready{};
    l.editor_channel = editor::load(root);
    return l;
  }
};

// Reaped behind the launcher's back, the editor can no longer be asked.
TEST_F(PosixEditorPress, AnEditorThatCannotBeAskedIsLetGo) {
  Launcher l = launcher();
  l.start_editor(channel, TOVIK_STAND_IN_GAME);
  int status = 0;
  ASSERT_EQ(::waitpid(static_cast<pid_t>(*l.editor_pid), &status, 0), static_cast<pid_t>(*l.editor_pid));
  l.step(before_any_start, wall);
  EXPECT_EQ(
      to_text(l.editor),
      R"x(Failed("The launcher couldn't keep track of the world editor: No child processes (os error 10)"))x");
  EXPECT_FALSE(l.editor_process);
}

}  // namespace
}  // namespace tovik_launcher
