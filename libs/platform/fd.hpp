#pragma once

// The one owner of a descriptor and the few loops every reader and writer of
// a descriptor needs. Each descriptor the program opens is close-on-exec, so
// the game client started later inherits none of them.
//
//   platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
//   if (!file) return tovik::fail(tovik::Error::from_errno(errno));
//   const ssize_t n = platform::retry_on_interrupt([&] { return ::read(file.get(), buffer, size); });
//   TRY_VOID(platform::write_all(file.get(), bytes));
//   TRY_VOID(file.close());   // a close that fails loses written data: report it

#include <cerrno>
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

// Writes every byte, however many write calls that takes. The error is the
// system's own for the first write that failed.
Status write_all(int fd, std::string_view bytes);

}  // namespace tovik::platform
