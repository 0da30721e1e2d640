#pragma once

// The programs a test runs: started with their standard output and error in
// files, waited for with a limit, and ended by their id when the test is
// over. ../win32/process.hpp is the same on Windows.

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/decimal.hpp"
#include "base/test_support/wait.hpp"
#include "platform/fd.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace tovik_launcher_window::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Where the window opens: on the display the test names, at its top left,
// with nothing else on it.
inline constexpr std::string_view window_placement_differs = "";

// The system's words for starting `program`, a text file: here the file
// lacks the execute bit, which the launcher words as a refusal of its own;
// only its being said is checked.
inline std::optional<std::string> not_a_program_words(const fs::path&) { return std::nullopt; }

inline std::optional<std::string> read(const fs::path& path) {
  auto bytes = tovik::platform::read_capped(path, 1 << 26);
  if (!bytes) return std::nullopt;
  return *bytes;
}

// The environment of this test without anything that would steer the window.
inline std::vector<std::string> clean_environment() {
  std::vector<std::string> env = tovik::platform::current_environment();
  for (const char* name :
       {"TOVIK_LAUNCHER", "TOVIK_PACK", "TOVIK_LAUNCHER_FORMS", "DISPLAY", "WAYLAND_DISPLAY"}) {
    tovik::platform::remove_variable(env, name);
  }
  return env;
}

// Makes `folder` unwritable even for root (who runs the tests here), or
// writable again; false where the file system cannot.
inline bool set_immutable(const fs::path& folder, bool on) {
  const tovik::platform::UniqueFd file(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!file) return false;
  int flags = 0;
  if (::ioctl(file.get(), FS_IOC_GETFLAGS, &flags) != 0) return false;
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  return ::ioctl(file.get(), FS_IOC_SETFLAGS, &flags) == 0;
}

// Ends the process with this id, which need not be ours.
inline void end_process(pid_t id) { ::kill(id, SIGKILL); }

// The processes whose parent is `parent`, from /proc.
inline std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const auto pid = tovik::parse_decimal<unsigned>(entry.path().filename().string());
    if (!pid) continue;
    const auto stat = tovik::platform::read_capped(entry.path() / "stat", 4096);
    if (!stat) continue;
    // "pid (name) state ppid ...": the name may hold spaces and brackets.
    const std::size_t close = stat->rfind(')');
    if (close == std::string::npos || stat->size() < close + 4) continue;
    std::string_view rest = std::string_view(*stat).substr(close + 4);
    const auto ppid = tovik::parse_decimal<unsigned>(rest.substr(0, rest.find(' ')));
    if (ppid && static_cast<pid_t>(*ppid) == parent) found.push_back(static_cast<pid_t>(*pid));
  }
  return found;
}

// A process of the test, with its standard output and error in files, ended
// by its id when the test is over.
class Process {
 public:
  Process(const fs::path& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
          const fs::path& out, const fs::path& err) {
    std::vector<std::string> argv_text{program.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = env;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Process() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      int s = 0;
      ::waitpid(pid_, &s, 0);
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t id() const { return pid_; }
  // The exit status once the process has ended within `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit) {
    tovik::test_support::wait_until(
        [&] {
          if (pid_ <= 0 || status_) return true;
          int s = 0;
          if (::waitpid(pid_, &s, WNOHANG) == pid_)
            status_ = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
          return status_.has_value();
        },
        std::chrono::steady_clock::now() + limit, 10ms);
    return status_;
  }
  // Ends what this process started (the game, the world editor) by their
  // ids, while they are still its children.
  void end_children() const {
    if (pid_ <= 0 || status_) return;
    for (const pid_t child : children_of(pid_)) ::kill(child, SIGKILL);
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace tovik_launcher_window::testing
