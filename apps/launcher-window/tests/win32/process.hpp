#pragma once

// The programs a test runs, as on Linux (../posix/process.hpp): started with
// their standard output and error in files, waited for with a limit, and
// ended by their id when the test is over.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <tlhelp32.h>

// windows.h keeps the 16-bit pointer words as empty macros, which would
// swallow the fixture's near().
#undef near
#undef far

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/test_support/wait.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/win32/command_line.hpp"
#include "platform/win32/system_error.hpp"
#include "platform/win32/utf16.hpp"
#include "testbed/remote/remote.hpp"

namespace tovik_launcher_window::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Wine opens every window of its prefix on the display its desktop came up
// on (the emulator's, for every test at once) whatever DISPLAY the window
// is given, below a title bar of Wine's own; on Windows there is no display
// to name at all. Why a test that needs the window alone where it expects
// cannot run here.
inline constexpr std::string_view window_placement_differs =
    "Wine puts every window on its desktop's display, shared by the tests running at once, below a title bar "
    "of its own: the pointer cannot be placed on one test's window alone";

// The system's words for starting `program`, a text file: not a valid
// program, said with its path ("Bad EXE format for C:\...\game.exe."
// under Wine), whole.
inline std::optional<std::string> not_a_program_words(const fs::path& program) {
  return tovik::platform::win32::system_error_naming(ERROR_BAD_EXE_FORMAT, program).to_string();
}

inline std::optional<std::string> read(const fs::path& path) {
  auto bytes = tovik::platform::read_capped(path, 1 << 26);
  if (!bytes) return std::nullopt;
  return *bytes;
}

// The environment of this test without anything that would steer the window.
inline std::vector<std::string> clean_environment() {
  std::vector<std::string> env = tovik::platform::current_environment();
  for (const char* name :
       {"TOVIK_LAUNCHER", "TOVIK_PACK", "TOVIK_LAUNCHER_FORMS", "DISPLAY", "WAYLAND_DISPLAY"}) {
    tovik::platform::remove_variable(env, name);
  }
  return env;
}

inline std::wstring wide(const std::string& utf8) { return tovik::platform::win32::to_utf16(utf8).value(); }

// Ends the process with this id, which need not be ours.
inline void end_process(std::uint32_t id) {
  if (HANDLE h = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
    ::TerminateProcess(h, 137);
    ::WaitForSingleObject(h, 10000);
    ::CloseHandle(h);
  }
}

// Makes `folder` unwritable even for root (who runs the tests and Wine
// here), or writable again; false where the file system cannot. Windows has
// no such flag that Wine honours, so the testbed host runs chattr on the
// folder's Unix path and says how it went.
inline bool set_immutable(const fs::path& folder, bool on) {
  namespace remote = tovik::testbed::remote;
  namespace wire = tovik::testbed::wire;
  const auto unix_path = remote::host_path(folder);
  const fs::path said = fs::temp_directory_path() / fmt::format("chattr-{}.said", ::GetCurrentProcessId());
  const auto said_on_host = remote::host_path(said);
  if (!unix_path || !said_on_host) return false;
  std::error_code ec;
  fs::remove(said, ec);
  tovik_json::Object arguments;
  wire::put_text(arguments, "program", "/bin/sh");
  wire::put_value(
      arguments, "arguments",
      wire::bytes_list_value({"-c", R"(chattr "$1" "$2" 2>/dev/null && echo ok >&2 || echo no >&2)", "sh",
                              on ? "+i" : "-i", *unix_path}));
  wire::put_value(arguments, "environment", wire::bytes_list_value({}));
  // Outside the folder: it may be immutable already, or its parent.
  wire::put_text(arguments, "error_file", *said_on_host);
  const auto started = remote::call("program.start", std::move(arguments));
  if (!started) return false;
  std::string answer;
  tovik::test_support::wait_until(
      [&] {
        answer = tovik::platform::read_capped(said, 64).value_or("");
        return answer.ends_with('\n');
      },
      std::chrono::steady_clock::now() + 30s, 20ms);
  tovik_json::Object drop;
  wire::put_number(drop, "id", *started->find("id")->u64());
  (void)remote::call("drop", std::move(drop));
  fs::remove(said, ec);
  return answer == "ok\n";
}

// The processes whose parent is `parent`.
inline std::vector<std::uint32_t> children_of(std::uint32_t parent) {
  std::vector<std::uint32_t> found;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID == parent) found.push_back(entry.th32ProcessID);
  }
  ::CloseHandle(snapshot);
  return found;
}

// A process of the test, with its standard output and error in files, ended
// by its id when the test is over.
class Process {
 public:
  Process(const fs::path& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
          const fs::path& out, const fs::path& err) {
    std::vector<std::wstring> arguments;
    for (const std::string& a : args) arguments.push_back(wide(a));
    std::wstring line = tovik::platform::win32::command_line(program.wstring(), arguments);
    std::wstring block;
    for (const std::string& e : env) block.append(wide(e)).push_back(L'\0');
    block.push_back(L'\0');
    SECURITY_ATTRIBUTES inherit{
        .nLength = sizeof(SECURITY_ATTRIBUTES), .lpSecurityDescriptor = nullptr, .bInheritHandle = TRUE};
    const auto create = [&](const fs::path& file) {
      return ::CreateFileW(file.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE output = create(out);
    HANDLE error = create(err);
    HANDLE input = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    PROCESS_INFORMATION started{};
    if (::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                         CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(), nullptr, &startup,
                         &started)) {
      ::CloseHandle(started.hThread);
      handle_ = started.hProcess;
      id_ = started.dwProcessId;
    }
    for (HANDLE h : {output, error, input})
      if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
  ~Process() {
    if (handle_ == nullptr) return;
    if (!status_) {
      ::TerminateProcess(handle_, 137);
      ::WaitForSingleObject(handle_, 10000);
    }
    ::CloseHandle(handle_);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // The system's id of the process, or 0 when it did not start.
  std::uint32_t id() const { return id_; }
  // The exit status once the process has ended within `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit) {
    tovik::test_support::wait_until(
        [&] {
          if (handle_ == nullptr || status_) return true;
          if (::WaitForSingleObject(handle_, 0) != WAIT_OBJECT_0) return false;
          DWORD code = 0;
          ::GetExitCodeProcess(handle_, &code);
          status_ = static_cast<int>(code);
          return true;
        },
        std::chrono::steady_clock::now() + limit, 10ms);
    return status_;
  }
  // Ends what this process started (the game, the world editor) by their
  // ids, while they are still its children.
  void end_children() const {
    if (handle_ == nullptr || status_) return;
    for (const std::uint32_t child : children_of(id_)) end_process(child);
  }

 private:
  HANDLE handle_ = nullptr;
  std::uint32_t id_ = 0;
  std::optional<int> status_;
};

}  // namespace tovik_launcher_window::testing
