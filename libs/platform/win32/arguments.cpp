#include "platform/arguments.hpp"

// windows.h first: the others need its types.
#include <windows.h>

#include <shellapi.h>

#include "platform/win32/utf16.hpp"

namespace tovik::platform {

std::vector<std::string> program_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  // Only when the system has no memory left: the code page's form is
  // better than none.
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(win32::to_utf8(wide[i]));
  ::LocalFree(wide);
  return out;
}

}  // namespace tovik::platform
