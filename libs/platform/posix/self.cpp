/*
 * Asks the kernel for the running program's path by reading the /proc/self/exe link.
 */
#include "platform/self.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace tovik::platform {

// The longest path the system hands back (PATH_MAX).
constexpr std::size_t max_path_bytes = 4096;

Result<std::filesystem::path> executable_path() {
  std::string buffer(max_path_bytes, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n < 0) return fail(Error::from_errno(errno).context("cannot find the program's own path"));
  // readlink cuts silently and adds no NUL, so a completely filled buffer may hold a cut path and
  // is refused.
  if (static_cast<std::size_t>(n) == buffer.size())
    return fail("cannot find the program's own path: it is too long");
  buffer.resize(static_cast<std::size_t>(n));
  return std::filesystem::path(buffer);
}

}  // namespace tovik::platform
