#include "platform/random.hpp"

#include <sys/random.h>

#include <cerrno>

#include "platform/fd.hpp"

namespace tovik::platform {

Status random_bytes(std::span<std::uint8_t> out) {
  // getrandom may hand back fewer bytes than asked for large requests or when
  // a signal arrives, so keep asking until the span is full.
  while (!out.empty()) {
    const ssize_t n = retry_on_interrupt([&] { return ::getrandom(out.data(), out.size(), 0); });
    if (n < 0) return fail(Error::from_errno(errno));
    out = out.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace tovik::platform
