#include "platform/process_id.hpp"

#include <windows.h>

namespace tovik::platform {

std::uint32_t own_process_id() { return ::GetCurrentProcessId(); }

}  // namespace tovik::platform
