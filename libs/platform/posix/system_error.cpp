#include "platform/system_error.hpp"

#include <cerrno>
#include <string>

#include "platform/system_error_system.hpp"

namespace tovik::platform {

Failure failure_of(int code) {
  switch (code) {
    case ENOENT:
      return Failure::not_found;
    case EEXIST:
      return Failure::exists;
    case EACCES:
    case EPERM:
      return Failure::access_denied;
    case ETXTBSY:
    case EBUSY:
      return Failure::in_use;
    case ENOSPC:
    case EDQUOT:
      return Failure::disk_full;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return Failure::would_block;
    case EINTR:
      return Failure::interrupted;
    case ENOTEMPTY:
      return Failure::not_empty;
    case EFBIG:
      return Failure::too_long;
    case ETIMEDOUT:
      return Failure::timed_out;
    default:
      return Failure::other;
  }
}

namespace system {

int last_code() { return errno; }

// The C library's words, got in a thread-safe way (strerror is not).
std::string words_of(int code) { return std::generic_category().message(code); }

}  // namespace system

// libstdc++ reports the errno of the call that failed, in either category.
Error system_error(const std::error_code& code) { return system_error(code.value()); }

}  // namespace tovik::platform
