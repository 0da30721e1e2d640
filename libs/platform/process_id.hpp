#pragma once

#include <cstddef>
#include <cstdint>

#include "base/error.hpp"

namespace tovik::platform {

// The system's number for this process, as other programs see it.
std::uint32_t own_process_id();

// How many threads this process runs now, its first one included.
Result<std::size_t> own_thread_count();

}  // namespace tovik::platform
