/*
 * Polls a started process and remembers its end, so that try_wait asks the system only until an
 * exit has been seen.
 */
#include "platform/child.hpp"

#include <utility>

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
    // The old process must be let go before child_ is overwritten, while its handle is still
    // there.
    abandon();
    child_ = std::move(other.child_);
    exited_ = std::exchange(other.exited_, std::nullopt);
  }
  return *this;
}

PolledChild::~PolledChild() { abandon(); }

Result<std::optional<Exited>> PolledChild::try_wait() {
  // An ended process is already reaped, so asking again would fail.
  if (exited_) return exited_;
  const std::optional<Exit> exit = TRY(child_.try_wait());
  if (exit) exited_ = Exited{.code = exit_code_of(*exit)};
  return exited_;
}

}  // namespace tovik::platform
