#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tovik::platform {

std::filesystem::path partial_path(const std::filesystem::path& target) {
  std::filesystem::path temporary = target;
  temporary.replace_extension("partial");
  return temporary;
}

Status write_atomic(const std::filesystem::path& target, std::string_view bytes, Access access) {
  const std::filesystem::path temporary = partial_path(target);
  const mode_t mode = access == Access::private_ ? 0600 : 0644;
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return fail(Error::from_errno(errno));
  auto failed = [fd](int error) {
    ::close(fd);
    return fail(Error::from_errno(error));
  };
  // A temporary left by an earlier write keeps its own mode through
  // O_CREAT; a secret must not inherit a looser one.
  if (access == Access::private_ && ::fchmod(fd, 0600) != 0) return failed(errno);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd) != 0) return failed(errno);
  if (::rename(temporary.c_str(), target.c_str()) != 0) return failed(errno);
  // The data is on the disk already; closing cannot lose it.
  ::close(fd);
  return {};
}

}  // namespace tovik::platform
