/*
 * Reports the descriptors this process has open, as /proc/self/fd lists them, and kills a process
 * by its id.
 */
#include "platform/inherited.hpp"

#include <dirent.h>
#include <signal.h>

#include <algorithm>

#include "base/decimal.hpp"
#include "platform/system_error.hpp"

namespace tovik::platform {

std::vector<int> inherited_handles() {
  // Every descriptor open across exec was inherited; the listing's own one
  // is left out.
  std::vector<int> found;
  DIR* dir = ::opendir("/proc/self/fd");
  // An unreadable listing gives an empty result, the same as no open descriptors.
  if (dir == nullptr) return found;
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const auto fd = parse_decimal<unsigned>(entry->d_name);
    // The names "." and ".." are not numbers and drop out here.
    if (fd && static_cast<int>(*fd) != own) found.push_back(static_cast<int>(*fd));
  }
  ::closedir(dir);
  // readdir promises no order, so the ascending order is made here.
  std::ranges::sort(found);
  return found;
}

bool console_window_shown() { return false; }

Status kill_process(std::uint32_t id) {
  if (::kill(static_cast<pid_t>(id), SIGKILL) != 0) return fail(last_error());
  return {};
}

}  // namespace tovik::platform
