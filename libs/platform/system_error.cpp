#include "platform/system_error.hpp"

#include <string_view>

#include "platform/system_error_system.hpp"

namespace tovik::platform {
namespace {

// Words for a code the system gives none for (Wine has none for a
// connection that timed out), so that no error reads empty.
std::string_view own_words(Failure failure) {
  switch (failure) {
    case Failure::not_found:
      return "No such file or folder";
    case Failure::exists:
      return "The name is taken";
    case Failure::access_denied:
      return "Access denied";
    case Failure::in_use:
      return "Another program holds the file";
    case Failure::disk_full:
      return "No room left on the disk";
    case Failure::would_block:
      return "The call would have to wait";
    case Failure::interrupted:
      return "Interrupted";
    case Failure::not_empty:
      return "The folder is not empty";
    case Failure::too_long:
      return "The file is too long";
    case Failure::timed_out:
      return "No answer came in time";
    case Failure::other:
      break;
  }
  return "Unknown error";
}

}  // namespace

Error last_error() { return system_error(system::last_code()); }

std::string system::shown_words(int code, std::string words) {
  // Windows ends its messages in a line break.
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' '))
    words.pop_back();
  if (words.empty()) words = own_words(failure_of(code));
  return words;
}

Error system_error(int code) {
  return Error::system(code, system::shown_words(code, system::words_of(code)));
}

Failure failure_of(const Error& error) {
  if (error.kind() != Kind::system_io) return Failure::other;
  return failure_of(error.os_error());
}

}  // namespace tovik::platform
