// How long the shell takes to start the window and end, against a minimal C
// program that only spawns the same stand-in window (linked like most
// programs, and linked static like the shell), and against starting the
// stand-in directly. The shell runs in two folders: one with only the
// bundled window, and one where it reads every file of the choice and starts
// a downloaded build (its start counter is removed before each start, as the
// settled window would). Each start is timed from the spawn until the
// started program has ended (the shell and the C spawner end without waiting
// for the window). On a shared machine one kind must not get the quiet
// moments: every round starts each kind once, in an order that rotates from
// round to round. Prints min/median/max per kind and, for each spawner, the
// shell's ratios of the medians and of the minimums, then min/median/max of
// the ratios within a round (the steadiest figure on a busy machine) and of
// the ratio of the medians taken over blocks of rounds, which shows how much
// a single measurement can wander.
//
//   tovik_shell_bench [rounds [shell program]]
//
// The shell program defaults to the one built with the benchmark; naming
// another (an earlier build, say) measures it against the same spawner.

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

#include <fmt/format.h>

#include "base/test_support/temp_dir.hpp"
#include "launcher-choice/folder.hpp"
#include "platform/files.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace folder = tovik_launcher_choice::folder;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr int default_rounds = 1000;
constexpr int rounds_per_block = 100;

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

template <class T>
T median(std::vector<T> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

double millis(Clock::duration d) { return Millis(d).count(); }

void print(const char* what, std::vector<Clock::duration> samples) {
  std::sort(samples.begin(), samples.end());
  std::printf("%-28s min %.3f ms, median %.3f ms, max %.3f ms\n", what, millis(samples.front()),
              millis(samples[samples.size() / 2]), millis(samples.back()));
}

void print_spread(const std::string& what, std::vector<double> ratios) {
  std::sort(ratios.begin(), ratios.end());
  std::printf("%s min %.2f, median %.2f, max %.2f\n", what.c_str(), ratios.front(), ratios[ratios.size() / 2],
              ratios.back());
}

void copy_program(const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

void put(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  if (!tovik::platform::write_plain(path, text)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : default_rounds;
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  tovik::test_support::TempDir temp("tovik-shell-bench");
  const fs::path root = temp.path() / "launcher";
  const fs::path shell = root / "tovik-launcher.exe";
  const fs::path window = root / folder::bundled_folder / folder::window_program;
  copy_program(argc > 2 ? fs::path(argv[2]) : fs::path(TOVIK_SHELL_PROGRAM), shell);
  copy_program(TOVIK_STAND_IN_WINDOW, window);
  const fs::path spawner = temp.path() / "spawner";
  copy_program(TOVIK_C_SPAWNER, spawner);
  const fs::path static_spawner = temp.path() / "static-spawner";
  copy_program(TOVIK_STATIC_C_SPAWNER, static_spawner);

  const fs::path full = temp.path() / "full";
  const fs::path full_shell = full / "tovik-launcher.exe";
  const fs::path game = full / folder::game_folder;
  const fs::path attempts = game / folder::attempts_file;
  copy_program(shell, full_shell);
  copy_program(TOVIK_STAND_IN_WINDOW, full / folder::bundled_folder / folder::window_program);
  copy_program(TOVIK_STAND_IN_WINDOW, game / folder::builds_folder / "b7" / folder::window_program);
  put(full / folder::launcher_file, R"({"version":3,"channel":"live"})");
  put(game / folder::highest_file, R"({"version":4})");
  put(game / folder::current_file, R"({"build":"b7","library":null,"pack":"packs/b7.json","version":5})");
  put(game / "packs" / "b7.json", "{}");
  put(game / folder::refused_file, "b1\nb2\n");

  enum Kind { by_shell, by_shell_downloaded, by_spawner, by_static_spawner, direct, kinds };
  const char* const names[kinds] = {"shell", "shell, downloaded build", "C spawner", "static C spawner",
                                    "stand-in window directly"};
  const std::vector<std::string> commands[kinds] = {
      {shell}, {full_shell}, {spawner, window}, {static_spawner, window}, {window}};
  // One run of each first, so that the page cache holds them all.
  for (const std::vector<std::string>& command : commands) timed_start(command);
  // The counter names the build only when the shell chose it.
  if (tovik::platform::read_text(attempts, folder::max_small_file_bytes).value_or("") != "b7 1\n") {
    std::fprintf(stderr, "the shell did not start the downloaded build\n");
    return 1;
  }
  std::vector<Clock::duration> samples[kinds];
  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < kinds; ++k) {
      const int kind = (round + k) % kinds;
      if (kind == by_shell_downloaded) fs::remove(attempts);
      samples[kind].push_back(timed_start(commands[kind]));
    }
  }

  std::printf("%d rounds, each kind started once a round:\n", rounds);
  for (int kind = 0; kind < kinds; ++kind) print(names[kind], samples[kind]);
  const auto least = [&](Kind kind) { return *std::min_element(samples[kind].begin(), samples[kind].end()); };
  for (const Kind shell_kind : {by_shell, by_shell_downloaded}) {
    for (const Kind against : {by_spawner, by_static_spawner}) {
      std::printf("%s / %s: medians %.2f, minimums %.2f\n", names[shell_kind], names[against],
                  millis(median(samples[shell_kind])) / millis(median(samples[against])),
                  millis(least(shell_kind)) / millis(least(against)));
      // Starts of one round run moments apart, so load that comes and goes
      // hits both sides of a round's ratio alike.
      std::vector<double> round_ratios;
      for (int round = 0; round < rounds; ++round)
        round_ratios.push_back(millis(samples[shell_kind][round]) / millis(samples[against][round]));
      print_spread("  ratios within a round:", round_ratios);
      std::vector<double> block_ratios;
      for (int from = 0; from + rounds_per_block <= rounds; from += rounds_per_block) {
        const auto block = [&](Kind kind) {
          const auto begin = samples[kind].begin() + from;
          return median(std::vector<Clock::duration>(begin, begin + rounds_per_block));
        };
        block_ratios.push_back(millis(block(shell_kind)) / millis(block(against)));
      }
      if (block_ratios.empty()) continue;
      print_spread(fmt::format("  medians of {} blocks of {} rounds:", block_ratios.size(), rounds_per_block),
                   block_ratios);
    }
  }
  return 0;
}
