#include "platform/process_id.hpp"

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include "platform/system_error.hpp"

namespace tovik::platform {

std::uint32_t own_process_id() { return ::GetCurrentProcessId(); }

Result<std::size_t> own_thread_count() {
  // The snapshot lists the threads of every process; ours are those whose
  // owner is this process.
  constexpr const char* cannot_count = "cannot count the threads of this process";
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return fail(last_error().context(cannot_count));
  const DWORD self = ::GetCurrentProcessId();
  std::size_t count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  BOOL more = ::Thread32First(snapshot, &entry);
  while (more) {
    if (entry.th32OwnerProcessID == self) ++count;
    entry.dwSize = sizeof entry;
    more = ::Thread32Next(snapshot, &entry);
  }
  const DWORD stopped = ::GetLastError();
  ::CloseHandle(snapshot);
  // The walk ends with ERROR_NO_MORE_FILES; anything else cut it short.
  if (stopped != ERROR_NO_MORE_FILES)
    return fail(system_error(static_cast<int>(stopped)).context(cannot_count));
  return count;
}

}  // namespace tovik::platform
