#include "platform/child.hpp"

#include <sys/wait.h>

#include <cerrno>
#include <utility>

#include "base/spawn.hpp"
#include "platform/fd.hpp"

namespace tovik::platform {

std::uint32_t exit_code_of(const Exit& exit) {
  if (exit.code) return static_cast<std::uint32_t>(*exit.code);
  return signal_exit_code_base + static_cast<std::uint32_t>(exit.signal);
}

Result<PolledChild> PolledChild::start(const Command& command) {
  return PolledChild(TRY(start_process(command)));
}

PolledChild& PolledChild::operator=(PolledChild&& other) noexcept {
  if (this != &other) {
    abandon();
    child_ = std::move(other.child_);
    exited_ = std::exchange(other.exited_, std::nullopt);
  }
  return *this;
}

PolledChild::~PolledChild() { abandon(); }

Result<std::optional<Exited>> PolledChild::try_wait() {
  if (exited_) return exited_;
  const std::optional<Exit> exit = TRY(child_.try_wait());
  if (exit) exited_ = Exited{.code = exit_code_of(*exit)};
  return exited_;
}

void PolledChild::abandon() {
  // The process may still be reading its input; it must see the end of it
  // now, not whenever the reaper happens to finish.
  child_.close_input();
  const pid_t pid = child_.id();
  if (pid <= 0 || exited_) return;
  // The pid stays ours until it is reaped, so the reaper cannot wait for a
  // stranger that reused the number. Blocking without a deadline is fine on
  // a thread that nobody waits for; a failed spawn leaves a zombie.
  spawn([pid] {
    int status = 0;
    retry_on_interrupt([&] { return ::waitpid(pid, &status, 0); });
  });
}

}  // namespace tovik::platform
