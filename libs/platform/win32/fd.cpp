#include "platform/fd.hpp"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "platform/system_error.hpp"

namespace tovik::platform {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::_close(fd_);
  fd_ = fd;
}

Status UniqueFd::close() {
  const int fd = release();
  if (fd < 0) return {};
  // The C runtime keeps the system's code of a failed CloseHandle; a
  // failure of its own (a number it never handed out) has none.
  _doserrno = 0;
  if (::_close(fd) != 0)
    return fail(system_error(_doserrno != 0 ? static_cast<int>(_doserrno) : ERROR_INVALID_HANDLE));
  return {};
}

Status write_all(int fd, std::string_view bytes) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return fail(system_error(ERROR_INVALID_HANDLE));
  // One call writes at most a DWORD of bytes.
  constexpr std::size_t max_call_bytes = std::size_t{1} << 30;
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto ask = static_cast<DWORD>(std::min(bytes.size(), max_call_bytes));
    if (!::WriteFile(handle, bytes.data(), ask, &written, nullptr)) return fail(last_error());
    bytes.remove_prefix(written);
  }
  return {};
}

}  // namespace tovik::platform
