// How long the shell takes to start the window and end, against a minimal C
// program that only spawns the same stand-in window, and against starting
// the stand-in directly. Each start is timed from the spawn until the
// started program has ended (the shell and the C spawner end without waiting
// for the window); the runs alternate so that load on the machine hits all
// three alike. Prints min/median/max per kind and the ratio of the medians.
//
//   tovik_shell_bench [runs]

#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/test_support/temp_dir.hpp"
#include "launcher-shell/folder.hpp"
#include "platform/files.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace folder = tovik_launcher_shell::folder;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr int default_runs = 500;

// Spawns `argv` and waits for it; the time until it ended.
Clock::duration timed_start(std::vector<std::string> argv) {
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, raw[0], nullptr, nullptr, raw.data(), environ) != 0) {
    std::perror(raw[0]);
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const auto took = Clock::now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed (status %d)\n", raw[0], status);
    std::exit(1);
  }
  // The window the shell or the spawner left behind comes back to us (the
  // subreaper); collected outside the timing.
  while (waitpid(-1, &status, 0) > 0) {
  }
  return took;
}

Clock::duration median(std::vector<Clock::duration> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

void print(const char* what, std::vector<Clock::duration> samples) {
  std::sort(samples.begin(), samples.end());
  std::printf("%-28s min %.3f ms, median %.3f ms, max %.3f ms\n", what, Millis(samples.front()).count(),
              Millis(samples[samples.size() / 2]).count(), Millis(samples.back()).count());
}

void copy_program(const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : default_runs;
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  tovik::test_support::TempDir temp("tovik-shell-bench");
  const fs::path root = temp.path() / "launcher";
  const fs::path shell = root / "tovik-launcher.exe";
  const fs::path window = root / folder::bundled_folder / folder::window_program;
  copy_program(TOVIK_SHELL_PROGRAM, shell);
  copy_program(TOVIK_STAND_IN_WINDOW, window);
  const fs::path spawner = temp.path() / "spawner";
  copy_program(TOVIK_C_SPAWNER, spawner);

  // One run of each first, so that the page cache holds all three.
  timed_start({shell});
  timed_start({spawner, window});
  timed_start({window});
  std::vector<Clock::duration> by_shell, by_spawner, direct;
  for (int i = 0; i < runs; ++i) {
    by_shell.push_back(timed_start({shell}));
    by_spawner.push_back(timed_start({spawner, window}));
    direct.push_back(timed_start({window}));
  }
  std::printf("%d starts of each:\n", runs);
  print("shell", by_shell);
  print("C spawner", by_spawner);
  print("stand-in window directly", direct);
  std::printf("shell / C spawner (medians): %.2f\n",
              Millis(median(by_shell)).count() / Millis(median(by_spawner)).count());
  return 0;
}
