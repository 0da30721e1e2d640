// How long a player waits from starting the shell until the window has
// drawn its first frame (the window writes its QA snapshot on its first
// frame), on Linux and with the Windows build under Wine, in turn round by
// round so that load that comes and goes hits both alike. Prints
// min/median/max of each and of Wine's ratio to Linux within a round.
//
//   tovik_start_to_window_bench <rounds> <Windows tovik-launcher.exe> <Windows tovik-launcher-window.exe>
//
// Needs a display (run it under xvfb-run) and WINEPREFIX naming a prefix
// made ready beforehand (wineboot -i). The prefix's Wine server is kept up
// for the whole run (wineserver -p), as Windows' own services are always
// up, and ended at the end; a first round of each is not counted.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/test_support/temp_dir.hpp"
#include "offline_folder.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto first_frame_patience = 60s;

// A launcher folder with this shell and window, whose portal answers
// nothing: the window opens on the installed build and settles on Offline.
void make_folder(const fs::path& root, const fs::path& shell, const fs::path& window) {
  tovik::bench::make_offline_folder(root);
  fs::copy_file(shell, root / "tovik-launcher.exe", fs::copy_options::overwrite_existing);
  fs::copy_file(window, root / "bundled" / "tovik-launcher-window.exe", fs::copy_options::overwrite_existing);
}

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Ends every process whose command line holds both `folder_name` and
// `program` (the window, left running by the shell that started it; under
// Wine its command line names it by its drive path), and waits until they
// have gone.
void end_window(const std::string& folder_name, const std::string& program) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const fs::directory_entry& d : fs::directory_iterator("/proc", ec)) {
    const std::string name = d.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string command = file_text(d.path() / "cmdline");
    if (command.find(folder_name) != std::string::npos && command.find(program) != std::string::npos)
      found.push_back(std::stoi(name));
  }
  for (const pid_t pid : found) ::kill(pid, SIGKILL);
  for (const pid_t pid : found) {
    for (int i = 0; i < 1000 && ::kill(pid, 0) == 0; ++i) {
      // Not our child: reaped by whoever adopted it.
      std::this_thread::sleep_for(5ms);
    }
  }
}

// Starts `argv` and waits for `snapshot` to appear; the time that took.
double start_to_first_frame(std::vector<std::string> argv, const fs::path& snapshot) {
  fs::remove(snapshot);
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, raw[0], nullptr, nullptr, raw.data(), environ) != 0) {
    std::perror(raw[0]);
    std::exit(1);
  }
  while (!fs::exists(snapshot)) {
    if (Clock::now() - start > first_frame_patience) {
      std::fprintf(stderr, "%s: no first frame in time\n", raw[0]);
      std::exit(1);
    }
    std::this_thread::sleep_for(1ms);
  }
  const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  int status = 0;
  waitpid(pid, &status, 0);
  return took;
}

void print(const char* what, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  std::printf("%-40s min %.1f, median %.1f, max %.1f\n", what, samples.front(), samples[samples.size() / 2],
              samples.back());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: %s <rounds> <Windows tovik-launcher.exe> <Windows tovik-launcher-window.exe>\n",
                 argv[0]);
    return 2;
  }
  const int rounds = std::max(1, std::atoi(argv[1]));
  if (std::getenv("WINEPREFIX") == nullptr) {
    std::fprintf(stderr, "set WINEPREFIX to a prefix made ready (wineboot -i)\n");
    return 1;
  }
  ::setenv("WINEDEBUG", "-all", 1);
  tovik::test_support::TempDir temp("tovik-start-to-window");
  const std::string folder_name = temp.path().filename().string();
  const fs::path linux_root = temp.path() / "linux";
  const fs::path wine_root = temp.path() / "wine";
  make_folder(linux_root, TOVIK_SHELL_PROGRAM, TOVIK_WINDOW_PROGRAM);
  make_folder(wine_root, argv[2], argv[3]);
  const fs::path linux_qa = temp.path() / "linux-qa";
  const fs::path wine_qa = temp.path() / "wine-qa";
  const std::vector<std::string> on_linux{(linux_root / "tovik-launcher.exe").string(), "--qa-directory",
                                          linux_qa.string()};
  const std::vector<std::string> on_wine{"/usr/bin/wine", (wine_root / "tovik-launcher.exe").string(),
                                         "--qa-directory", "Z:" + wine_qa.string()};
  // Fails when the prefix's server is up already, which is as good.
  (void)std::system("wineserver -p");
  std::vector<double> linux_ms, wine_ms, ratios;
  for (int round = 0; round <= rounds; ++round) {
    // The order turns from round to round.
    double l = 0, w = 0;
    for (int k = 0; k < 2; ++k) {
      if ((round + k) % 2 == 0) {
        l = start_to_first_frame(on_linux, linux_qa / "launcher-state.json");
        end_window(folder_name, "tovik-launcher-window.exe");
      } else {
        w = start_to_first_frame(on_wine, wine_qa / "launcher-state.json");
        end_window(folder_name, "tovik-launcher-window.exe");
      }
    }
    if (round == 0) continue;
    linux_ms.push_back(l);
    wine_ms.push_back(w);
    ratios.push_back(w / l);
  }
  (void)std::system("wineserver -k");
  std::printf("%d rounds, shell start to the window's first frame, ms:\n", rounds);
  print("Linux:", linux_ms);
  print("Windows build under Wine:", wine_ms);
  print("Wine / Linux within a round:", ratios);
  return 0;
}
