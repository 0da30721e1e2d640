#pragma once

// Test support: the test program doubles as the small program that the
// process tests start. Started with TOVIK_HELPER naming a role, it plays
// that role and ends before any test runs; TOVIK_HELPER_OUT names the file
// it reports into.
//
//   Command c = helper_command("argv", out);   // runs this program as a helper
//   c.arguments = {"a b"};

#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.hpp"
#include "platform/lock.hpp"
#include "platform/process.hpp"
#include "platform/self.hpp"
#include "platform/win32/utf16.hpp"

namespace tovik::platform::test_helper {

namespace fs = std::filesystem;

// Whether this runs under Wine rather than Windows, for the few answers in
// which the two differ.
inline bool under_wine() {
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// The arguments as the rules every Windows program follows split them.
inline std::vector<std::string> own_arguments() {
  int count = 0;
  wchar_t** split = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(win32::to_utf8(split[i]));
  ::LocalFree(split);
  return out;
}

inline std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) out.append(part).push_back('\0');
  return out;
}

inline std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Each role's exit code is its answer where it writes no file.
inline int play(const std::string& role, const fs::path& out) {
  const std::vector<std::string> arguments = own_arguments();
  if (role == "argv") return write_plain(out, joined(arguments)) ? 0 : 90;
  if (role == "environment") return write_plain(out, joined(current_environment())) ? 0 : 90;
  if (role == "self") {
    auto self = executable_path();
    return self && write_plain(out, win32::to_utf8(self->native())) ? 0 : 90;
  }
  if (role == "console") {
    // Whether a console window shows, and how many processes share the
    // console (this one alone when it was made for it).
    DWORD processes[8];
    const DWORD sharing = ::GetConsoleProcessList(processes, 8);
    return write_plain(out, fmt::format("window {} sharing {}", ::GetConsoleWindow() != nullptr, sharing))
               ? 0
               : 90;
  }
  if (role == "write-handle") {
    // The handle's number as this program's parent knows it, or its own
    // standard error.
    const HANDLE handle = arguments.at(1) == "stderr"
                              ? ::GetStdHandle(STD_ERROR_HANDLE)
                              : reinterpret_cast<HANDLE>(std::stoull(arguments.at(1)));
    DWORD written = 0;
    return ::WriteFile(handle, "x", 1, &written, nullptr) ? 0 : 1;
  }
  if (role == "input-to-file") {
    std::string input;
    char buffer[256];
    DWORD n = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &n, nullptr) && n > 0)
      input.append(buffer, n);
    if (!write_plain(out, input)) return 90;
    DWORD written = 0;
    const std::string line = "to standard error\n";
    return ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), line.data(), line.size(), &written, nullptr) ? 0
                                                                                                      : 91;
  }
  if (role == "error-lines") {
    // A line, then another once the file "go" beside `out` exists.
    DWORD written = 0;
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    if (!::WriteFile(error, "first line of output\n", 21, &written, nullptr)) return 91;
    while (!fs::exists(out.parent_path() / "go")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return ::WriteFile(error, "second\n", 7, &written, nullptr) ? 0 : 91;
  }
  if (role == "hold-lock") {
    // Holds the lock on `out` until the file "release" beside it exists.
    auto lock = try_lock_file(out);
    if (!lock || !*lock) return 90;
    if (!write_plain(out.parent_path() / "held", "")) return 91;
    while (!fs::exists(out.parent_path() / "release"))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 0;
  }
  if (role == "hold-open") {
    // Holds `out` open without sharing it, as another program may, until
    // the file "release" beside it exists.
    const HANDLE file = ::CreateFileW(out.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 90;
    if (!write_plain(out.parent_path() / "held", "")) return 91;
    while (!fs::exists(out.parent_path() / "release"))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::CloseHandle(file);
    return 0;
  }
  if (role == "exit") return std::stoi(arguments.at(1));
  if (role == "crash") {
    // Ended by the exception, without a debugger reporting it first.
    ::SetUnhandledExceptionFilter([](EXCEPTION_POINTERS*) -> LONG { return EXCEPTION_EXECUTE_HANDLER; });
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    return 92;
  }
  if (role == "wait-for-input-end") {
    char byte = 0;
    DWORD n = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &n, nullptr) && n > 0) {
    }
    return 0;
  }
  return 99;
}

// Plays the role this program was started for, if any, and ends it.
inline bool play_role_if_asked() {
  const std::string role = variable("TOVIK_HELPER");
  if (role.empty()) return false;
  ::ExitProcess(
      static_cast<UINT>(play(role, fs::path(win32::to_utf16(variable("TOVIK_HELPER_OUT")).value()))));
}

// This program, started as the helper of `role`, reporting into `out`.
inline Command helper_command(const std::string& role, const fs::path& out) {
  Command c;
  c.program = executable_path().value();
  c.environment = current_environment();
  set_variable(c.environment, "TOVIK_HELPER", role);
  set_variable(c.environment, "TOVIK_HELPER_OUT", win32::to_utf8(out.native()));
  return c;
}

}  // namespace tovik::platform::test_helper
