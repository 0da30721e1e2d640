#include "platform/process_id.hpp"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/system_error.hpp"

namespace tovik::platform {

std::uint32_t own_process_id() { return static_cast<std::uint32_t>(::getpid()); }

Result<std::size_t> own_thread_count() {
  // The kernel lists each thread of the process as an entry of this folder.
  std::error_code ec;
  std::size_t count = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++count;
  }
  if (ec) return fail(system_error(ec).context("cannot count the threads of this process"));
  return count;
}

}  // namespace tovik::platform
