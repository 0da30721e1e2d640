#pragma once

// A started program (the game client, the world editor) that the interface
// thread asks about once a frame without ever waiting, and that the launcher
// never stops: the player closes it, or it ends by itself.
//
// Its end is an exit code of 32 bits, as programs report it on Windows. A
// process killed by a signal has no exit code on Linux; it gets the shells'
// form instead: signal_exit_code_base plus the signal's number (SIGKILL gives
// 137, SIGSEGV 139). As in a shell, a program that exits with such a number
// itself looks the same; the high bit stays clear, so it shows in decimal
// like any ordinary code.
//
// An ended process is reaped the moment try_wait sees it end, so no zombie is
// left. One that is dropped while it runs is handed to a reaper thread that
// waits for it; only when no thread can be made does it stay a zombie after
// it ends, until the launcher itself ends.
//
//   platform::PolledChild game = TRY(platform::PolledChild::start(command));
//   TRY_VOID(game.write_input(ticket_line));
//   game.close_input();
//   // once a frame:
//   const std::optional<platform::Exited> exited = TRY(game.try_wait());
//   if (exited) show_exit(exited->code);

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/error.hpp"
#include "platform/process.hpp"

namespace tovik::platform {

// The exit code of a process killed by signal n is this plus n.
inline constexpr std::uint32_t signal_exit_code_base = 128;

// The exit code that stands for `exit`: its own code, or the signal form.
std::uint32_t exit_code_of(const Exit& exit);

// A process that has ended, and how.
struct Exited {
  std::uint32_t code = 0;

  bool operator==(const Exited&) const = default;
};

class PolledChild {
 public:
  // Starts `command` (see start_process) and watches what it started.
  static Result<PolledChild> start(const Command& command);
  // Watches a process started by start_process.
  explicit PolledChild(Child child) : child_(std::move(child)) {}
  PolledChild(PolledChild&&) noexcept = default;
  PolledChild& operator=(PolledChild&& other) noexcept;
  PolledChild(const PolledChild&) = delete;
  PolledChild& operator=(const PolledChild&) = delete;
  // Closes the input pipe and, when the process has not been seen to end,
  // leaves it to a reaper thread. Never stops the process.
  ~PolledChild();

  // The process id, kept after the process has ended.
  pid_t id() const { return child_.id(); }

  // See Child::write_input and Child::close_input.
  Status write_input(std::string_view bytes) { return child_.write_input(bytes); }
  void close_input() { child_.close_input(); }

  // How the process ended, once it has; nothing while it runs. Never waits.
  // Once ended, every later call gives the same answer. A failure is the
  // system's error for the question itself (ECHILD when this process was
  // reaped elsewhere).
  Result<std::optional<Exited>> try_wait();

 private:
  void abandon();

  Child child_;
  std::optional<Exited> exited_;
};

}  // namespace tovik::platform
