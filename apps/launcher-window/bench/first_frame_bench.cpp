// The time from starting a program until its first picture is on the
// screen: the window program started directly and started by the shell,
// against a minimal GLFW + OpenGL 3.3 program that swaps one cleared frame.
// Every program runs as shipped (its own heap settings, its own libraries)
// with first_swap_probe preloaded, which reports the moment of the first
// swap or partial copy and ends the program. On a shared machine one kind
// must not get the quiet moments: every round starts each kind once, in an
// order that rotates from round to round, and the ratios are taken within a
// round. Needs a display (run it under xvfb-run).
//
//   tovik_first_frame_bench [rounds [another window program]]
//
// Another window program (an earlier build, say) is measured in the same
// rounds, started directly.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/test_support/temp_dir.hpp"
#include "launcher-choice/folder.hpp"
#include "offline_folder.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace folder = tovik_launcher_choice::folder;
using Millis = std::chrono::duration<double, std::milli>;

constexpr int default_rounds = 30;
constexpr int first_frame_limit_ms = 20000;

// A launcher folder whose portal answers nothing and whose own build has
// the game, with the shell and the window in their places.
void make_folder(const fs::path& root, const fs::path& window) {
  tovik::bench::make_offline_folder(root);
  fs::copy_file(TOVIK_SHELL_PROGRAM, root / "tovik-launcher.exe", fs::copy_options::overwrite_existing);
  fs::copy_file(window, root / folder::bundled_folder / folder::window_program,
                fs::copy_options::overwrite_existing);
}

long long monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Starts `argv` with the probe and the pipe named in its environment; the
// milliseconds until its first picture was shown.
double first_frame(std::vector<std::string> argv, const std::vector<std::string>& environment, int pipe) {
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  std::vector<std::string> env_text(environment);
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The programs' chatter (an offline portal) would interleave with the
  // figures.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const long long start = monotonic_ns();
  pid_t pid = 0;
  if (posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), env.data()) != 0) {
    std::perror(raw[0]);
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  std::string line;
  pollfd wait{pipe, POLLIN, 0};
  while (line.find('\n') == std::string::npos) {
    if (poll(&wait, 1, first_frame_limit_ms) <= 0) {
      std::fprintf(stderr, "%s showed nothing within %d ms\n", raw[0], first_frame_limit_ms);
      std::exit(1);
    }
    char buffer[64];
    const ssize_t n = read(pipe, buffer, sizeof buffer);
    if (n > 0) line.append(buffer, static_cast<std::size_t>(n));
  }
  const long long shown = std::atoll(line.c_str());
  // The program and, for the shell, the window it left behind (we are the
  // subreaper) end at the probe; collected outside the timing.
  int status = 0;
  while (waitpid(-1, &status, 0) > 0) {
  }
  return static_cast<double>(shown - start) / 1e6;
}

void print(const char* what, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  std::printf("%-34s min %7.1f ms, median %7.1f ms, max %7.1f ms\n", what, samples.front(),
              samples[samples.size() / 2], samples.back());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : default_rounds;
  const bool other = argc > 2;
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  tovik::test_support::TempDir temp("tovik-first-frame-bench");
  const fs::path root = temp.path() / "launcher";
  make_folder(root, TOVIK_WINDOW_PROGRAM);
  const fs::path other_window = temp.path() / "other" / "tovik-launcher-window.exe";
  if (other) {
    fs::create_directories(other_window.parent_path());
    fs::copy_file(argv[2], other_window);
  }
  const fs::path fifo = temp.path() / "shown";
  if (mkfifo(fifo.c_str(), 0600) != 0) {
    std::perror("mkfifo");
    return 1;
  }
  // Open for both ends: no writer's close ever reads as the end.
  const int pipe = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);

  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0 && std::strncmp(*e, "TOVIK_", 6) != 0)
      environment.push_back(*e);
  }
  environment.push_back(std::string("LD_PRELOAD=") + TOVIK_FIRST_SWAP_PROBE);
  environment.push_back("TOVIK_FIRST_FRAME_FILE=" + fifo.string());

  enum Kind { minimal, window, by_shell, other_build, kinds };
  const char* const names[kinds] = {"minimal GLFW + OpenGL 3.3 program", "window, started directly",
                                    "window, started by the shell", "the other window, directly"};
  const std::vector<std::string> commands[kinds] = {
      {TOVIK_MINIMAL_WINDOW},
      {(root / folder::bundled_folder / folder::window_program).string(), "--root", root.string()},
      {(root / "tovik-launcher.exe").string()},
      {other_window.string(), "--root", root.string()}};
  const int used = other ? kinds : other_build;
  // One start of each first, so that the page cache holds them all.
  for (int kind = 0; kind < used; ++kind) first_frame(commands[kind], environment, pipe);
  std::vector<double> samples[kinds];
  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < used; ++k) {
      const int kind = (round + k) % used;
      samples[kind].push_back(first_frame(commands[kind], environment, pipe));
    }
  }
  std::printf("%d rounds, each kind started once a round, until its first picture is shown:\n", rounds);
  for (int kind = 0; kind < used; ++kind) print(names[kind], samples[kind]);
  for (int kind = window; kind < used; ++kind) {
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round)
      ratios.push_back(samples[kind][round] / samples[minimal][round]);
    std::sort(ratios.begin(), ratios.end());
    std::printf("%s / minimal, within a round: min %.2f, median %.2f, max %.2f\n", names[kind],
                ratios.front(), ratios[ratios.size() / 2], ratios.back());
  }
  return 0;
}
