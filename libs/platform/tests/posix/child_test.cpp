/*
 * Runs small shell scripts as real processes to check how PolledChild reports their end and leaves
 * no zombie behind. A test writes a script and its Command with script(), starts it, and polls
 * try_wait() until an Exited comes back. The system is then asked about the pid itself, at once
 * through reaped() or with patience through vanishes().
 */
#include "platform/child.hpp"
#include "base/test_support/temp_dir.hpp"
#include "base/test_support/wait.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace tovik::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ExitCodeOf, OwnCodesAsTheyAreSignalsInTheShellsForm) {
  struct Case {
    Exit exit;
    std::uint32_t code;
  };
  // A signal's code is 128 plus its number: SIGHUP is 1 and gives 129, SIGKILL is 9 and gives 137,
  // SIGTERM is 15 and gives 143.
  const Case cases[] = {
      {{.code = 0}, 0},
      {{.code = 1}, 1},
      {{.code = 255}, 255},
      {{.code = {}, .signal = SIGHUP}, 129},
      {{.code = {}, .signal = SIGKILL}, 137},
      {{.code = {}, .signal = SIGSEGV}, 139},
      {{.code = {}, .signal = SIGTERM}, 143},
  };
  for (const Case& c : cases) EXPECT_EQ(exit_code_of(c.exit), c.code) << c.code;
  EXPECT_EQ(signal_exit_code_base + SIGKILL, 137u);
}

class PolledChildTest : public testing::Test {
 protected:
  test_support::TempDir temp{"tovik-child"};

  // A /bin/sh stand-in for a started program.
  Command script(const std::string& body, bool input_pipe = false) {
    // Numbered names (script-1, script-2) keep a second script from overwriting one that a running
    // shell may still be reading.
    const fs::path path = temp.path() / fmt::format("script-{}", ++scripts_);
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms(0755));
    Command c;
    c.program = path;
    // The script's body finds the temporary folder through OUT.
    c.environment = {"OUT=" + temp.path().string(), "PATH=/usr/bin:/bin"};
    c.input_pipe = input_pipe;
    return c;
  }

  // Polls as the interface thread would, a frame at a time.
  static std::optional<Exited> poll_until_exited(PolledChild& child) {
    std::optional<Exited> ended;
    const bool done = tovik::test_support::wait_until(
        [&] {
          auto exited = child.try_wait();
          EXPECT_TRUE(exited) << exited.error().to_string();
          if (exited) ended = *exited;
          // An error ends the wait as well, so it is reported once and not at every poll; `ended`
          // then stays empty and the caller's comparison fails.
          return !exited || ended.has_value();
        },
        std::chrono::steady_clock::now() + 10s, 1ms);
    if (!done) ADD_FAILURE() << "the process never ended";
    return ended;
  }

  // True once `pid` is neither running nor a zombie: nothing is left of it.
  static bool vanishes(pid_t pid) {
    // Signal 0 delivers nothing and only looks the pid up. A zombie is still found, so ESRCH means
    // that the process has been reaped too.
    return tovik::test_support::wait_until([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; },
                                           std::chrono::steady_clock::now() + 10s, 1ms);
  }

  // Asks once, without waiting: ECHILD says this process has no such child left to collect. A
  // running child would give 0 and a zombie its pid, both of which count as not reaped.
  static bool reaped(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == -1 && errno == ECHILD;
  }

 private:
  int scripts_ = 0;
};

TEST_F(PolledChildTest, RunningThenItsExitCodeAndNoZombie) {
  auto child = PolledChild::start(script("read line\nexit 7", true));
  ASSERT_TRUE(child) << child.error().to_string();
  // The script blocks in `read` until the line below is written, so both polls are sure to find it
  // running.
  EXPECT_EQ(child->try_wait().value(), std::nullopt);
  EXPECT_EQ(child->try_wait().value(), std::nullopt);
  ASSERT_TRUE(child->write_input("go\n"));
  child->close_input();
  EXPECT_EQ(poll_until_exited(*child), Exited{.code = 7});
  EXPECT_TRUE(reaped(child->id()));
  // The answer is kept: the pid may belong to a stranger by now.
  EXPECT_EQ(child->try_wait().value(), Exited{.code = 7});
}

TEST_F(PolledChildTest, DeathBySignalHasTheShellsExitCode) {
  struct Case {
    const char* body;
    std::uint32_t code;
  };
  // `$$` is the shell's own pid: the script dies by the signal and never gets to return a code.
  const Case cases[] = {{"kill -KILL $$", 137}, {"kill -SEGV $$", 139}, {"exit 0", 0}};
  for (const Case& c : cases) {
    auto child = PolledChild::start(script(c.body));
    ASSERT_TRUE(child) << child.error().to_string();
    EXPECT_EQ(poll_until_exited(*child), Exited{.code = c.code}) << c.body;
    EXPECT_TRUE(reaped(child->id())) << c.body;
  }
}

TEST_F(PolledChildTest, DroppedWhileRunningItIsNotStoppedButReapedWhenItEnds) {
  // The script ends when it reads the end of its input, which dropping the
  // handle closes; the file it writes then shows it ran to its own end.
  const Command command = script("read line\necho ended > \"$OUT/ended\"", true);
  // Kept outside the block, because the pid is needed after the handle is gone.
  pid_t pid = 0;
  {
    auto child = PolledChild::start(command);
    ASSERT_TRUE(child) << child.error().to_string();
    pid = child->id();
    EXPECT_EQ(child->try_wait().value(), std::nullopt);
  }
  // Nobody polls this child any more, so its pid can only vanish if it is reaped without the
  // handle. Waiting here also makes sure the script has finished writing before its file is read.
  EXPECT_TRUE(vanishes(pid));
  std::ostringstream ended;
  ended << std::ifstream(temp.path() / "ended").rdbuf();
  EXPECT_EQ(ended.str(), "ended\n");

  // Assigning over a running child abandons it the same way.
  auto first = PolledChild::start(command);
  auto second = PolledChild::start(script("exit 3"));
  ASSERT_TRUE(first && second);
  // Taken before the assignment, after which `first` stands for the second process and answers
  // with its exit code, 3.
  const pid_t first_pid = first->id();
  *first = std::move(*second);
  EXPECT_TRUE(vanishes(first_pid));
  EXPECT_EQ(poll_until_exited(*first), Exited{.code = 3});
}

// A program that cannot be run fails start() itself; there is no child to poll for an exit code.
TEST_F(PolledChildTest, StartFailureIsTheSystemsError) {
  Command missing;
  missing.program = temp.path() / "missing";
  auto child = PolledChild::start(missing);
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error().os_error(), ENOENT);
  EXPECT_EQ(child.error().to_string(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tovik::platform
