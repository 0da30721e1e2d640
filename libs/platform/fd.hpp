#pragma once

// The one owner of a descriptor and what the program does with an open
// file. Each descriptor the program opens is close-on-exec, so the game
// client started later inherits none of them. Code outside this layer reads,
// writes, syncs and sizes a descriptor only through these functions.
//
//   platform::UniqueFd file = TRY(platform::open_file(path, platform::Open::truncate));
//   TRY_VOID(platform::write_all(file.get(), bytes));
//   TRY_VOID(platform::sync(file.get()));
//   TRY_VOID(file.close());   // a close that fails loses written data: report it
//
// Errors are the system's own, without the path.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "base/error.hpp"

namespace tovik::platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  // Closes the held descriptor, if any, and holds `fd` instead.
  void reset(int fd = -1);
  // Closes the descriptor and says whether the system accepted the close; on
  // some file systems a write error only shows here. Holds nothing after.
  Status close();

 private:
  int fd_ = -1;
};

// Calls `call` again while it fails with EINTR: a signal that arrives during
// a system call must not look like a failure of the call.
template <class F>
auto retry_on_interrupt(F&& call) {
  for (;;) {
    auto result = call();
    if (!(result < 0 && errno == EINTR)) return result;
  }
}

// The standard error of this process, which it never closes.
inline constexpr int standard_error_fd = 2;

// Writes every byte, however many write calls that takes. The error is the
// system's own for the first write that failed.
Status write_all(int fd, std::string_view bytes);
// The same at `offset`, leaving the file position where it was.
Status write_all_at(int fd, std::uint64_t offset, std::string_view bytes);

// Reads at most buffer.size() bytes from the file position into `buffer`:
// how many it read, 0 at the end of the file.
Result<std::size_t> read_some(int fd, std::span<std::byte> buffer);
// The same at `offset`, leaving the file position where it was.
Result<std::size_t> read_some_at(int fd, std::uint64_t offset, std::span<std::byte> buffer);

// Flushes the file's data and metadata to the disk and waits for them.
Status sync(int fd);
// Starts writing the file's changed data to the disk without waiting for it,
// so that a later sync has less left to wait for. Only a hint: a system
// without such a call does nothing.
void start_writeback(int fd);

// The size in bytes of the open file.
Result<std::uint64_t> file_size(int fd);
// Cuts the open file to `size` bytes, or extends it with zeros.
Status resize(int fd, std::uint64_t size);

}  // namespace tovik::platform
