#include "platform/win32/command_line.hpp"

namespace tovik::platform::win32 {
namespace {

void append_argument(std::wstring& line, std::wstring_view argument) {
  // Anything the split could take for a separator or a quote makes the
  // argument quoted; an empty one must be quoted to be there at all.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += argument;
    return;
  }
  // Inside quotes, backslashes are plain except in a run that ends at a
  // quote: there 2n of them give n, and 2n + 1 give n and the quote itself.
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  // The closing quote follows: the run before it is doubled too.
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

}  // namespace

std::wstring command_line(std::wstring_view program, std::span<const std::wstring> arguments) {
  std::wstring line;
  line += L'"';
  line += program;
  line += L'"';
  for (const std::wstring& argument : arguments) {
    line += L' ';
    append_argument(line, argument);
  }
  return line;
}

}  // namespace tovik::platform::win32
