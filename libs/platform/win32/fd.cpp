#include "platform/fd.hpp"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "platform/system_error.hpp"

namespace tovik::platform {
namespace {

// One call reads or writes at most a DWORD of bytes.
constexpr std::size_t max_call_bytes = std::size_t{1} << 30;

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// The runtime answers -1 (INVALID_HANDLE_VALUE) for a number it never
// handed out, and -2 for the standard streams of a program without them.
bool valid(HANDLE handle) { return handle != INVALID_HANDLE_VALUE && handle != reinterpret_cast<HANDLE>(-2); }

OVERLAPPED at_offset(std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

// A read or write at an offset moves the file position of a synchronous
// handle; this puts it back, as pread and pwrite leave it.
class KeptPosition {
 public:
  explicit KeptPosition(HANDLE handle) : handle_(handle) {
    kept_ = ::SetFilePointerEx(handle_, LARGE_INTEGER{}, &position_, FILE_CURRENT) != 0;
  }
  KeptPosition(const KeptPosition&) = delete;
  KeptPosition& operator=(const KeptPosition&) = delete;
  ~KeptPosition() {
    if (kept_) ::SetFilePointerEx(handle_, position_, nullptr, FILE_BEGIN);
  }

 private:
  HANDLE handle_;
  LARGE_INTEGER position_{};
  bool kept_ = false;
};

// The read of a pipe whose writer has gone ends as the end of the file does.
Result<std::size_t> read_result(bool ok, DWORD n) {
  if (ok) return std::size_t{n};
  const DWORD code = ::GetLastError();
  if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return std::size_t{0};
  return fail(system_error(static_cast<int>(code)));
}

}  // namespace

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
  const HANDLE handle = handle_of(fd);
  if (!valid(handle)) return fail(system_error(ERROR_INVALID_HANDLE));
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto ask = static_cast<DWORD>(std::min(bytes.size(), max_call_bytes));
    if (!::WriteFile(handle, bytes.data(), ask, &written, nullptr)) return fail(last_error());
    bytes.remove_prefix(written);
  }
  return {};
}

Status write_all_at(int fd, std::uint64_t offset, std::string_view bytes) {
  const HANDLE handle = handle_of(fd);
  if (!valid(handle)) return fail(system_error(ERROR_INVALID_HANDLE));
  const KeptPosition kept(handle);
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto ask = static_cast<DWORD>(std::min(bytes.size(), max_call_bytes));
    OVERLAPPED at = at_offset(offset);
    if (!::WriteFile(handle, bytes.data(), ask, &written, &at)) return fail(last_error());
    bytes.remove_prefix(written);
    offset += written;
  }
  return {};
}

Result<std::size_t> read_some(int fd, std::span<std::byte> buffer) {
  const HANDLE handle = handle_of(fd);
  if (!valid(handle)) return fail(system_error(ERROR_INVALID_HANDLE));
  DWORD n = 0;
  const auto ask = static_cast<DWORD>(std::min(buffer.size(), max_call_bytes));
  const bool ok = ::ReadFile(handle, buffer.data(), ask, &n, nullptr) != 0;
  return read_result(ok, n);
}

Result<std::size_t> read_some_at(int fd, std::uint64_t offset, std::span<std::byte> buffer) {
  const HANDLE handle = handle_of(fd);
  if (!valid(handle)) return fail(system_error(ERROR_INVALID_HANDLE));
  const KeptPosition kept(handle);
  DWORD n = 0;
  const auto ask = static_cast<DWORD>(std::min(buffer.size(), max_call_bytes));
  OVERLAPPED at = at_offset(offset);
  const bool ok = ::ReadFile(handle, buffer.data(), ask, &n, &at) != 0;
  return read_result(ok, n);
}

Status sync(int fd) {
  const HANDLE handle = handle_of(fd);
  if (!valid(handle)) return fail(system_error(ERROR_INVALID_HANDLE));
  if (!::FlushFileBuffers(handle)) return fail(last_error());
  return {};
}

// Windows has no call that starts the write-back without waiting for it.
void start_writeback(int) {}

Result<std::uint64_t> file_size(int fd) {
  const HANDLE handle = handle_of(fd);
  if (!valid(handle)) return fail(system_error(ERROR_INVALID_HANDLE));
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle, &size)) return fail(last_error());
  return static_cast<std::uint64_t>(size.QuadPart);
}

Status resize(int fd, std::uint64_t size) {
  const HANDLE handle = handle_of(fd);
  if (!valid(handle)) return fail(system_error(ERROR_INVALID_HANDLE));
  // Unlike SetEndOfFile, this leaves the file position alone, as ftruncate.
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end)) return fail(last_error());
  return {};
}

}  // namespace tovik::platform
