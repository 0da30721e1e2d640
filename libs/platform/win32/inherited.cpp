#include "platform/inherited.hpp"

// windows.h first: the others need its types.
#include <windows.h>

#include <winternl.h>

#include <algorithm>
#include <array>

#include "platform/system_error.hpp"

namespace tovik::platform {
namespace {

// The system's list of every open handle, by process (its extended form,
// which has room for 64-bit handle values and process ids).
constexpr auto extended_handle_information = static_cast<SYSTEM_INFORMATION_CLASS>(64);
constexpr NTSTATUS info_length_mismatch = static_cast<NTSTATUS>(0xC0000004L);
constexpr ULONG obj_inherit = 0x2;
// The list grows with every process of the machine; past this it is not
// worth reading for a test's report.
constexpr std::size_t max_handle_list_bytes = 64u << 20;

struct HandleEntry {
  PVOID object;
  ULONG_PTR process_id;
  ULONG_PTR handle;
  ULONG granted_access;
  USHORT creator_back_trace_index;
  USHORT object_type_index;
  ULONG attributes;
  ULONG reserved;
};

struct HandleList {
  ULONG_PTR count;
  ULONG_PTR reserved;
  HandleEntry entries[1];
};

}  // namespace

std::vector<int> inherited_handles() {
  // A handle is inherited with its inherit flag, and a program's own
  // handles (its current folder among them) are made without it: what
  // carries the flag at start came from the starter.
  std::vector<char> buffer(1 << 16);
  NTSTATUS status = 0;
  for (;;) {
    ULONG needed = 0;
    status = ::NtQuerySystemInformation(extended_handle_information, buffer.data(),
                                        static_cast<ULONG>(buffer.size()), &needed);
    if (status != info_length_mismatch || buffer.size() >= max_handle_list_bytes) break;
    buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed));
  }
  std::vector<int> found;
  if (status < 0) return found;
  const std::array<HANDLE, 3> standard{::GetStdHandle(STD_INPUT_HANDLE), ::GetStdHandle(STD_OUTPUT_HANDLE),
                                       ::GetStdHandle(STD_ERROR_HANDLE)};
  const auto* list = reinterpret_cast<const HandleList*>(buffer.data());
  const ULONG_PTR self = ::GetCurrentProcessId();
  for (ULONG_PTR i = 0; i < list->count; ++i) {
    const HandleEntry& entry = list->entries[i];
    if (entry.process_id != self) continue;
    const auto handle = reinterpret_cast<HANDLE>(entry.handle);
    const auto at = std::ranges::find(standard, handle);
    if (at != standard.end()) {
      found.push_back(static_cast<int>(at - standard.begin()));
    } else if ((entry.attributes & obj_inherit) != 0) {
      found.push_back(static_cast<int>(entry.handle));
    }
  }
  std::ranges::sort(found);
  const auto [first, last] = std::ranges::unique(found);
  found.erase(first, last);
  return found;
}

bool console_window_shown() { return ::GetConsoleWindow() != nullptr; }

Status kill_process(std::uint32_t id) {
  const HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, id);
  if (process == nullptr) return fail(last_error());
  // The exit code a killed process shows on Linux (128 + SIGKILL).
  constexpr UINT killed_code = 137;
  const bool ended = ::TerminateProcess(process, killed_code) != 0;
  const DWORD code = ended ? ERROR_SUCCESS : ::GetLastError();
  ::CloseHandle(process);
  if (!ended) return fail(system_error(static_cast<int>(code)));
  return {};
}

}  // namespace tovik::platform
