#pragma once

// A new process on Windows gets one command line, not a list of arguments;
// the program splits it itself (CommandLineToArgvW, or the C runtime, which
// follow the same rules). Building the line is the launcher's half of that
// contract.

#include <span>
#include <string>
#include <string_view>

namespace tovik::platform::win32 {

// The command line that splits back into exactly `program` followed by
// `arguments`, whatever spaces, tabs, quotes and backslashes they hold.
// `program` is quoted whole, as the split takes the first word without
// escapes: it must not hold a quote (no Windows path does).
std::wstring command_line(std::wstring_view program, std::span<const std::wstring> arguments);

}  // namespace tovik::platform::win32
