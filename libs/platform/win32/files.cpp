#include "platform/files.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <limits>

#include "base/utf8.hpp"
#include "platform/files_system.hpp"
#include "platform/narrow_path.hpp"
#include "platform/system_error.hpp"
#include "platform/win32/paths.hpp"

namespace tovik::platform {
namespace {

// Other programs (the game, an antivirus) may read, write, rename and delete
// a file while the launcher has it open, as on Linux.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE open_handle(const std::filesystem::path& path, DWORD access, DWORD disposition, DWORD flags) {
  return ::CreateFileW(win32::system_path(path).c_str(), access, share_all, nullptr, disposition, flags,
                       nullptr);
}

// A descriptor over `handle`, which it then owns; the handle is closed when
// the runtime has no room for it.
Result<UniqueFd> descriptor_of(HANDLE handle, int flags) {
  const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), flags | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(handle);
    return fail(system_error(ERROR_TOO_MANY_OPEN_FILES));
  }
  return UniqueFd(fd);
}

Error not_a_file(const std::filesystem::path& path, std::string_view what) {
  return Error::io(ERROR_BAD_FILE_TYPE, fmt::format("{} is {}, not a file", narrow_path(path), what));
}

}  // namespace

const int system::too_long_code = ERROR_FILE_TOO_LARGE;
const int system::not_text_code = ERROR_NO_UNICODE_TRANSLATION;

Result<std::string> system::read_front(const std::filesystem::path& path, std::size_t want) {
  const HANDLE handle = open_handle(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (handle == INVALID_HANDLE_VALUE) return fail(last_error());
  const UniqueFd file = TRY(descriptor_of(handle, _O_RDONLY));
  constexpr std::size_t chunk_bytes = 64 * 1024;
  std::string out;
  while (out.size() < want) {
    const std::size_t old = out.size();
    const std::size_t ask = std::min(chunk_bytes, want - old);
    DWORD n = 0;
    bool read = true;
    out.resize_and_overwrite(old + ask, [&](char* data, std::size_t) {
      read = ::ReadFile(handle, data + old, static_cast<DWORD>(ask), &n, nullptr) != 0;
      return old + n;
    });
    if (!read) return fail(last_error());
    if (n == 0) break;
  }
  return out;
}

Result<UniqueFd> open_file(const std::filesystem::path& path, Open how, unsigned) {
  // The mode has no meaning here: a new file takes the access rules of its
  // folder.
  DWORD access = GENERIC_WRITE;
  DWORD disposition = OPEN_ALWAYS;
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  int fd_flags = _O_WRONLY;
  switch (how) {
    case Open::read:
      access = GENERIC_READ;
      disposition = OPEN_EXISTING;
      fd_flags = _O_RDONLY;
      break;
    case Open::update:
      access = GENERIC_READ | GENERIC_WRITE;
      disposition = OPEN_EXISTING;
      fd_flags = _O_RDWR;
      break;
    case Open::write:
    case Open::truncate:
      break;
    case Open::append:
      // Without the right to write at an offset, every write lands at the
      // file's end as it is at that moment.
      access = FILE_APPEND_DATA | SYNCHRONIZE;
      fd_flags = _O_WRONLY | _O_APPEND;
      break;
    case Open::fresh:
      // Deleted, not emptied: a stale temporary may be a link, or a hard
      // link to a file that must not change.
      if (!::DeleteFileW(win32::system_path(path).c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND)
        return fail(last_error());
      disposition = CREATE_NEW;
      flags |= FILE_FLAG_OPEN_REPARSE_POINT;
      break;
  }
  const HANDLE handle = open_handle(path, access | FILE_READ_ATTRIBUTES, disposition, flags);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    // A folder refuses the open as access denied, which would not say what
    // is in the way.
    const DWORD attributes = ::GetFileAttributesW(win32::system_path(path).c_str());
    if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return fail(not_a_file(path, "a folder"));
    return fail(system_error(static_cast<int>(code)));
  }
  UniqueFd file = TRY(descriptor_of(handle, fd_flags));
  // A device name ("NUL", "CON") or a pipe opens as something else than a
  // file on the disk.
  const DWORD type = ::GetFileType(handle);
  if (type != FILE_TYPE_DISK) return fail(not_a_file(path, type == FILE_TYPE_PIPE ? "a pipe" : "a device"));
  if (how == Open::truncate && !::SetEndOfFile(handle)) return fail(last_error());
  return file;
}

}  // namespace tovik::platform
