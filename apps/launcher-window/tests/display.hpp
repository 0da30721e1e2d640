#pragma once

// A virtual X display of the test's own: Xvfb started with -displayfd, so
// that it picks a free display number itself and tests running in parallel
// never race for one.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

extern char** environ;

namespace tovik_launcher_window::testing {

// The server's screen, larger than the window; always at the 24-bit depth
// that the window's pictures need.
struct Screen {
  int width = 1280;
  int height = 1024;
};

class VirtualDisplay {
 public:
  // The server starts its pointer at the screen's centre, which a test may
  // want on or off the window.
  explicit VirtualDisplay(Screen screen = {}) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    // Above the descriptor the server writes to, so dup2 really makes a copy
    // without close-on-exec.
    const int reader = ::fcntl(ends[0], F_DUPFD_CLOEXEC, 10);
    const int writer = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
    ::close(ends[0]);
    ::close(ends[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writer, 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string screen_text =
        std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x24";
    const char* argv[] = {"Xvfb",      "-displayfd", "3",    "-screen", "0", screen_text.c_str(),
                          "-nolisten", "tcp",        nullptr};
    const bool started =
        posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(writer);
    if (!started) {
      pid_ = -1;
      ::close(reader);
      return;
    }
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{reader, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c = 0;
      if (::read(reader, &c, 1) != 1) break;
      if (c == '\n') {
        name_ = ":" + number;
        break;
      }
      number += c;
    }
    ::close(reader);
  }
  ~VirtualDisplay() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // ":N", once the server is ready.
  const std::optional<std::string>& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::optional<std::string> name_;
};

}  // namespace tovik_launcher_window::testing
