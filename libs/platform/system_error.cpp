#include "platform/system_error.hpp"

#include "platform/system_error_system.hpp"

namespace tovik::platform {

Error last_error() { return system_error(system::last_code()); }

Error system_error(int code) {
  std::string words = system::words_of(code);
  // Windows ends its messages in a line break.
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' '))
    words.pop_back();
  if (words.empty()) words = "Unknown error";
  return Error::system(code, words);
}

Failure failure_of(const Error& error) {
  if (error.kind() != Kind::system_io) return Failure::other;
  return failure_of(error.os_error());
}

}  // namespace tovik::platform
