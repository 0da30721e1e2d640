#include "testbed/display/display.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

extern char** environ;

namespace tovik::testbed {
namespace {

// Servers that pick the lowest free number crowd the low ones, and one that
// cannot see another server's process (another process namespace on a
// shared machine) takes that server's lock for stale and removes it; so we
// try numbers far from those, from a start of our own. -displayfd tells
// when the server is ready, or closes unwritten when the number is taken.
constexpr unsigned first_display_number = 400;
constexpr unsigned display_number_spread = 400;
constexpr unsigned display_attempts = 16;
constexpr std::chrono::seconds display_limit_s{20};
constexpr int poll_interval_ms = 100;

bool stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(); }

std::optional<Display> start_xvfb(unsigned number, Screen screen, const std::filesystem::path& log,
                                  const std::atomic<bool>* stop) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  // Above the descriptor the server writes to, so dup2 really makes a copy
  // without close-on-exec.
  const int reader = ::fcntl(ends[0], F_DUPFD_CLOEXEC, 10);
  const int writer = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
  ::close(ends[0]);
  ::close(ends[1]);
  if (reader < 0 || writer < 0) {
    if (reader >= 0) ::close(reader);
    if (writer >= 0) ::close(writer);
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, writer, 3);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::string name = ":" + std::to_string(number);
  const std::string screen_text = std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x24";
  const char* argv[] = {"Xvfb", name.c_str(),        "-displayfd", "3",   "-screen",
                        "0",    screen_text.c_str(), "-nolisten",  "tcp", nullptr};
  pid_t pid = -1;
  const bool started =
      ::posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(writer);
  std::optional<Display> display;
  if (started) {
    const auto deadline = std::chrono::steady_clock::now() + display_limit_s;
    while (std::chrono::steady_clock::now() < deadline && !stopped(stop)) {
      pollfd p{reader, POLLIN, 0};
      if (::poll(&p, 1, poll_interval_ms) <= 0) continue;
      char c = 0;
      if (::read(reader, &c, 1) != 1) break;
      if (c == '\n') {
        display = Display{.name = std::move(name), .pid = pid};
        break;
      }
    }
    // A server that never became ready (its number taken, or given up on)
    // must not linger.
    if (!display) stop_virtual_display(Display{.name = {}, .pid = pid});
  }
  ::close(reader);
  return display;
}

}  // namespace

std::optional<Display> start_virtual_display(Screen screen, const std::filesystem::path& log,
                                             const std::atomic<bool>* stop) {
  const unsigned start = first_display_number + static_cast<unsigned>(::getpid()) % display_number_spread;
  for (unsigned i = 0; i < display_attempts && !stopped(stop); ++i) {
    if (auto display = start_xvfb(start + i, screen, log, stop)) return display;
  }
  return std::nullopt;
}

void stop_virtual_display(const Display& display) {
  if (display.pid <= 0) return;
  ::kill(display.pid, SIGTERM);
  int status = 0;
  while (::waitpid(display.pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace tovik::testbed
