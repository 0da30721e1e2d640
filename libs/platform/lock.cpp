/*
 * Takes a file lock by opening the file and asking for an exclusive flock on that descriptor,
 * which then moves into the FileLock; closing it gives the lock up.
 */
#include "platform/lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace tovik::platform {

Result<std::optional<FileLock>> try_lock_file(const std::filesystem::path& path) {
  UniqueFd file(retry_on_interrupt([&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644); }));
  if (!file) return fail(Error::from_errno(errno));
  if (retry_on_interrupt([&] { return ::flock(file.get(), LOCK_EX | LOCK_NB); }) != 0) {
    // Held elsewhere is an empty result, not an error.
    if (errno == EWOULDBLOCK) return std::optional<FileLock>();
    return fail(Error::from_errno(errno));
  }
  return std::optional<FileLock>(FileLock(std::move(file)));
}

}  // namespace tovik::platform
