#include "base/error.hpp"

#include <cstring>

namespace tovik {

Error Error::from_errno(int errno_value) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(errno_value, buffer, sizeof buffer);
  return system(errno_value, text);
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
