#include "platform/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tovik::platform {
namespace {

// Owns a descriptor for the length of one call.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<std::string> read_prefix(const std::filesystem::path& path, std::size_t max_bytes) {
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return fail(Error::from_errno(errno));
  std::string out;
  std::size_t chunk = 64 * 1024;
  while (out.size() < max_bytes) {
    const std::size_t old = out.size();
    const std::size_t want = std::min(chunk, max_bytes - old);
    out.resize(old + want);
    const ssize_t n = ::read(file.fd, out.data() + old, want);
    if (n < 0) {
      if (errno == EINTR) {
        out.resize(old);
        continue;
      }
      return fail(Error::from_errno(errno));
    }
    out.resize(old + static_cast<std::size_t>(n));
    if (n == 0) break;
  }
  return out;
}

Status write_plain(const std::filesystem::path& path, std::string_view bytes) {
  Fd file{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
  if (file.fd < 0) return fail(Error::from_errno(errno));
  while (!bytes.empty()) {
    const ssize_t n = ::write(file.fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(file.fd) != 0) {
    file.fd = -1;
    return fail(Error::from_errno(errno));
  }
  file.fd = -1;
  return {};
}

}  // namespace tovik::platform
