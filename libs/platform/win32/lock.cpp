#include "platform/lock.hpp"

#include <io.h>
#include <windows.h>

#include "platform/files.hpp"
#include "platform/system_error.hpp"

namespace tovik::platform {

Result<std::optional<FileLock>> try_lock_file(const std::filesystem::path& path) {
  UniqueFd file = TRY(open_file(path, Open::write));
  // A lock taken through one handle excludes every other handle of the file,
  // in this process too, as flock's does; the system drops it when the
  // handle closes. The range is the whole of any file.
  OVERLAPPED at{};
  if (!::LockFileEx(reinterpret_cast<HANDLE>(::_get_osfhandle(file.get())),
                    LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &at)) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_LOCK_VIOLATION) return std::optional<FileLock>();
    return fail(system_error(static_cast<int>(code)));
  }
  return std::optional<FileLock>(FileLock(std::move(file)));
}

}  // namespace tovik::platform
