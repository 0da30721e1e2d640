#pragma once

#include <cstdint>
#include <span>

#include "base/error.hpp"

namespace tovik::platform {

// Fills `out` from the kernel's random source (getrandom), waiting for the
// pool to be initialised. Errors are the system's own.
Status random_bytes(std::span<std::uint8_t> out);

}  // namespace tovik::platform
