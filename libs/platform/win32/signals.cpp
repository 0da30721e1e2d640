#include "platform/signals.hpp"

namespace tovik::platform {

// Nothing to do: Windows has no SIGPIPE. A write to a pipe whose reader has
// gone already fails with the system's error (ERROR_NO_DATA) and never ends
// the program, and a started process has no such signal to be given back.
void ignore_broken_pipe() {}

}  // namespace tovik::platform
