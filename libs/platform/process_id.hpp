#pragma once

#include <cstdint>

namespace tovik::platform {

// The system's number for this process, as other programs see it.
std::uint32_t own_process_id();

}  // namespace tovik::platform
