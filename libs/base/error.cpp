#include "base/error.hpp"

#include <system_error>

namespace tovik {

Error Error::from_errno(int errno_value) {
  // The C library's words, got in a thread-safe way on every system (strerror_r
  // is POSIX's alone).
  return system(errno_value, std::generic_category().message(errno_value));
}

Error Error::system(int errno_value, std::string_view message) {
  Error e(fmt::format("{} (os error {})", message, errno_value));
  e.kind_ = Kind::system_io;
  e.os_error_ = errno_value;
  return e;
}

const Error* find_kind(const Error& error, Kind kind) {
  for (const Error* e = &error; e != nullptr; e = e->cause()) {
    if (e->kind() == kind) return e;
  }
  return nullptr;
}

std::string Error::to_string() const {
  std::string out = message_;
  for (const Error* e = cause(); e != nullptr; e = e->cause()) {
    out += ": ";
    out += e->message();
  }
  return out;
}

}  // namespace tovik
