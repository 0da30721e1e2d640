/*
 * Implements descriptor work on the POSIX calls, with errors built from errno. The write functions
 * loop until the bytes are gone, while a read makes one successful call and may return less than
 * the buffer holds. The free functions leave the descriptor open; closing it is UniqueFd's part.
 */
#include "platform/fd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovik::platform {

void UniqueFd::reset(int fd) {
  // close() is not retried on EINTR: on Linux the descriptor is released
  // whatever close() answers, and a second close could hit a reused number.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Status UniqueFd::close() {
  // Released before closing, so that after a failed close the destructor does not close the same
  // number again.
  const int fd = release();
  if (fd >= 0 && ::close(fd) != 0) return fail(Error::from_errno(errno));
  return {};
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = retry_on_interrupt([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (n < 0) return fail(Error::from_errno(errno));
    // A write may take only part: if 4 of 10 bytes went out, the next call starts at the fifth
    // with 6 left.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status write_all_at(int fd, std::uint64_t offset, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = retry_on_interrupt(
        [&] { return ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)); });
    if (n < 0) return fail(Error::from_errno(errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
    // The offset moves with the bytes: after 4 bytes at 100, the rest goes to 104.
    offset += static_cast<std::uint64_t>(n);
  }
  return {};
}

Result<std::size_t> read_some(int fd, std::span<std::byte> buffer) {
  const ssize_t n = retry_on_interrupt([&] { return ::read(fd, buffer.data(), buffer.size()); });
  if (n < 0) return fail(Error::from_errno(errno));
  return static_cast<std::size_t>(n);
}

Result<std::size_t> read_some_at(int fd, std::uint64_t offset, std::span<std::byte> buffer) {
  const ssize_t n = retry_on_interrupt(
      [&] { return ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset)); });
  if (n < 0) return fail(Error::from_errno(errno));
  return static_cast<std::size_t>(n);
}

Status sync(int fd) {
  if (::fsync(fd) != 0) return fail(Error::from_errno(errno));
  return {};
}

// Offset 0 with length 0 covers the file to its end; the result is dropped because this is only a
// hint.
void start_writeback(int fd) { ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

Result<std::uint64_t> file_size(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(Error::from_errno(errno));
  return static_cast<std::uint64_t>(info.st_size);
}

Status resize(int fd, std::uint64_t size) {
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return fail(Error::from_errno(errno));
  return {};
}

}  // namespace tovik::platform
