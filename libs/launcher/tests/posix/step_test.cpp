/*
 * Checks what one frame does when the system can no longer say how the game ended. A shell child
 * exits, the test collects its status first, and only then is the child handed to the launcher as
 * its running game. The step must let go of the game and turn the failed question into a Failed
 * account, while still carrying on.
 */
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>

#include "launcher/launcher.hpp"
#include "launcher/tests/fixture.hpp"
#include "platform/child.hpp"
#include "platform/process.hpp"

// A game reaped behind the launcher's back: waitpid and ECHILD are this
// system's.

namespace tovik_launcher {
namespace {

using namespace testing;

constexpr auto frame = LauncherFolder::start + 1s;

tovik::platform::Command shell(const std::string& script, bool input_pipe) {
  return tovik::platform::Command{.program = "/bin/sh",
                                  .arguments = {"-c", script},
                                  .environment = {},
                                  .working_folder = std::nullopt,
                                  .input_pipe = input_pipe,
                                  .error_file = std::nullopt};
}

TEST(Step, GameThatCannotBeAskedAbout) {
  const LauncherFolder folder;
  Launcher launcher = folder.launcher();
  launcher.account = account_state::Starting{};
  tovik::platform::Child child = tovik::platform::start_process(shell("exit 0", false)).value();
  // Reaped behind the launcher's back: the question itself fails.
  int status = 0;
  // With no options waitpid blocks until the child has ended, so there is no race with the step
  // below.
  ASSERT_EQ(::waitpid(child.id(), &status, 0), child.id());
  launcher.game = GameProcess{.process = tovik::platform::PolledChild(std::move(child)), .started = frame};

  EXPECT_EQ(launcher.step(frame, LauncherFolder::wall), Launcher::carry_on);
  EXPECT_FALSE(launcher.game.has_value());
  const std::string failed = to_text(launcher.account);
  EXPECT_TRUE(failed.starts_with(R"(Failed("The launcher couldn't keep track of the game: )")) << failed;
  // 10 is ECHILD; the system's wording before it is left open.
  EXPECT_NE(failed.find("os error 10"), std::string::npos) << failed;
}

}  // namespace
}  // namespace tovik_launcher
