#include "platform/process_id.hpp"

#include <unistd.h>

namespace tovik::platform {

std::uint32_t own_process_id() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace tovik::platform
