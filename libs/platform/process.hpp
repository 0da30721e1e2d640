#pragma once

// Starting other programs. A program is always run directly, never through a
// shell, with exactly the arguments and environment it is given.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/deadline.hpp"
#include "base/error.hpp"
#include "platform/fd.hpp"

namespace tovik::platform {

// A whole environment, one "NAME=value" entry per variable, in the form a new
// process receives it.
using Environment = std::vector<std::string>;

// A copy of this process's own environment.
Environment current_environment();
// The value of this process's own variable `name`, in the form of the
// entries above (UTF-8 on Windows, whatever the local code page); none when
// it is not set.
std::optional<std::string> variable(std::string_view name);
// Removes every entry of `name`, then adds "name=value".
void set_variable(Environment& environment, std::string_view name, std::string_view value);
void remove_variable(Environment& environment, std::string_view name);

// Sets `name` in this process's own environment, what std::getenv reads and
// current_environment copies, or removes it when there is no value. On
// Windows an empty value removes it too: the C runtime keeps no empty ones.
Status set_own_variable(std::string_view name, std::optional<std::string_view> value);

// What to start. A plain value, so that callers can build and compare it
// without starting anything.
struct Command {
  // Run as given, never looked up in PATH. A relative path is taken from this
  // process's current folder, not from `working_folder`.
  std::filesystem::path program;
  // The arguments after the program name, byte for byte.
  std::vector<std::string> arguments;
  Environment environment;
  // The new process's current folder; this process's own when absent.
  std::optional<std::filesystem::path> working_folder;
  // Standard input from a pipe that the caller writes through the Child;
  // inherited otherwise.
  bool input_pipe = false;
  // Standard error into this file, created or truncated; inherited otherwise.
  std::optional<std::filesystem::path> error_file;
  // With error_file: opened for appending instead, neither truncated nor
  // written at a fixed offset, so every write of the program lands at the
  // file's current end, also after another process has shortened it.
  bool error_append = false;

  bool operator==(const Command&) const = default;
};

// How a process ended: its exit code, or the signal that killed it.
struct Exit {
  std::optional<int> code;
  int signal = 0;

  bool operator==(const Exit&) const = default;
};

// A started process. Dropping it closes the input pipe but neither waits for
// the process nor ends it.
class Child {
 public:
  Child(pid_t pid, UniqueFd input) : pid_(pid), input_(std::move(input)) {}
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t id() const { return pid_; }

  // Writes all of `bytes` to the input pipe. A process that has already
  // closed its input gives a system error (EPIPE) rather than a signal, as
  // long as SIGPIPE is ignored (see signals.hpp).
  Status write_input(std::string_view bytes);
  // Closes the input pipe so that the process reads its end.
  void close_input();

  // The exit, when the process has ended; nothing while it runs.
  Result<std::optional<Exit>> try_wait();
  // Waits until the process ends or `deadline` passes.
  Result<Exit> wait_until(Deadline deadline);

 private:
  friend Result<Child> start_process(const Command& command);

  pid_t pid_;
  UniqueFd input_;
  std::optional<Exit> exit_;
  // Where the system names a process by a handle rather than by its id
  // (Windows), that handle, held until the process has been seen to end;
  // -1 where it does not.
  std::intptr_t handle_ = -1;
};

// Starts `command`. Every descriptor of this process other than standard
// input, output and error stays closed in the new one; it blocks no signal
// and takes SIGPIPE back to its default, whatever this process does. On
// Windows no console window is made for it (the game and the editor are
// started without one). A program that cannot be run (missing,
// not executable, bad format, missing working folder) fails here, at once, with the system's error "{message}
// (os error {n})".
Result<Child> start_process(const Command& command);

}  // namespace tovik::platform
