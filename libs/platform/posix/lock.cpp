/*
 * Takes an exclusive flock without waiting: contention gives an empty optional, other failures an
 * error, and success moves the locked descriptor into the FileLock.
 */
#include "platform/lock.hpp"

#include <sys/file.h>

#include <cerrno>

#include "platform/files.hpp"

namespace tovik::platform {

Result<std::optional<FileLock>> try_lock_file(const std::filesystem::path& path) {
  UniqueFd file = TRY(open_file(path, Open::write));
  if (retry_on_interrupt([&] { return ::flock(file.get(), LOCK_EX | LOCK_NB); }) != 0) {
    if (errno == EWOULDBLOCK) return std::optional<FileLock>();
    return fail(Error::from_errno(errno));
  }
  return std::optional<FileLock>(FileLock(std::move(file)));
}

}  // namespace tovik::platform
