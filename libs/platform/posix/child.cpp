#include "platform/child.hpp"

#include <sys/wait.h>

#include "platform/fd.hpp"
#include "platform/spawn.hpp"

namespace tovik::platform {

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
