#pragma once

// The system's own error codes, and what they mean to the program. An error
// of the system_io kind holds the code the system gave (errno on Linux,
// GetLastError or WSAGetLastError on Windows); code outside this layer never
// compares it with a system's constants but asks failure_of what it means.

#include <system_error>

#include "base/error.hpp"

namespace tovik::platform {

// The failures that callers tell apart. Every code that is none of them is
// `other`.
enum class Failure {
  other,
  not_found,      // no such file, or a part of its path is missing or no folder
  exists,         // the name is taken
  access_denied,  // the system refuses this user, or the operation
  in_use,         // another program holds the file open or locked
  disk_full,      // no room left on the disk, or the user's quota is spent
  would_block,    // the call would have to wait
  interrupted,    // a signal arrived during the call
  not_empty,      // the folder still holds entries
  too_long,       // the file is longer than the system or the reader allows
  timed_out,      // a peer did not answer within the wait
};

// What the system's `code` means.
Failure failure_of(int code);
// What `error` means: its system code when it is of the system_io kind,
// `other` when it is any other error.
Failure failure_of(const Error& error);

// The system's own error for the last call that failed on this thread,
// "{the system's words} (os error {code})".
Error last_error();
// The same for a known code.
Error system_error(int code);
// The same for a failure that std::filesystem reports.
Error system_error(const std::error_code& code);

}  // namespace tovik::platform
