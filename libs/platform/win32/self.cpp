#include "platform/self.hpp"

#include <windows.h>

#include <string>

#include "platform/system_error.hpp"

namespace tovik::platform {

namespace {

// MAX_PATH first; a longer path (with or without the \\?\ prefix) doubles the
// room up to the longest path the system has.
constexpr std::size_t first_path_chars = MAX_PATH;
constexpr std::size_t max_path_chars = 32768;

}  // namespace

Result<std::filesystem::path> executable_path() {
  std::wstring buffer(first_path_chars, L'\0');
  for (;;) {
    // A path that does not fit is cut to the buffer's length and the call
    // answers with that length.
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return fail(last_error().context("cannot find the program's own path"));
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(std::move(buffer));
    }
    if (buffer.size() >= max_path_chars) return fail("cannot find the program's own path: it is too long");
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace tovik::platform
