/*
 * Sets SIGPIPE to ignored for the whole process, not one thread.
 */
#include "platform/signals.hpp"

#include <signal.h>

namespace tovik::platform {

void ignore_broken_pipe() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace tovik::platform
