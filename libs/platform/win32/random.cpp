#include "platform/random.hpp"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>

#include "platform/system_error.hpp"

namespace tovik::platform {

Status random_bytes(std::span<std::uint8_t> out) {
  // One call takes at most a ULONG of bytes.
  constexpr std::size_t max_call_bytes = ULONG{1} << 30;
  while (!out.empty()) {
    const std::size_t n = std::min(out.size(), max_call_bytes);
    const NTSTATUS status =
        ::BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // The status is no GetLastError code; its own value is the code kept.
    if (status < 0)
      return fail(Error::system(static_cast<int>(status),
                                fmt::format("the system gave no random bytes (status 0x{:08X})",
                                            static_cast<std::uint32_t>(status))));
    out = out.subspan(n);
  }
  return {};
}

}  // namespace tovik::platform
