/*
 * Converts between UTF-8 and UTF-16 with two system calls each way, one to measure and one to fill
 * a buffer of that size. Bad input is an error on the way to UTF-16 but is replaced on the way
 * back.
 */
#include "platform/win32/utf16.hpp"

#include <windows.h>

#include <climits>

#include "platform/system_error.hpp"

namespace tovik::platform::win32 {

Result<std::wstring> to_utf16(std::string_view utf8) {
  // The system call treats a length of zero as an error, so empty text is answered here.
  if (utf8.empty()) return std::wstring();
  if (utf8.size() > INT_MAX) return fail(system_error(ERROR_ARITHMETIC_OVERFLOW));
  const int size = static_cast<int>(utf8.size());
  const int wide = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (wide <= 0) return fail(last_error());
  std::wstring out(static_cast<std::size_t>(wide), L'\0');
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, out.data(), wide) != wide)
    return fail(last_error());
  return out;
}

std::string to_utf8(std::wstring_view utf16) {
  // Nothing the system hands back comes near this; the cut keeps the int
  // lengths of the call valid.
  if (utf16.size() > INT_MAX / 3) utf16 = utf16.substr(0, INT_MAX / 3);
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  // A unit needs at most three bytes (a surrogate pair four for its two), so the cut above keeps
  // this count within an int.
  const int narrow = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  if (narrow <= 0) return {};
  std::string out(static_cast<std::size_t>(narrow), '\0');
  const int written =
      ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), narrow, nullptr, nullptr);
  out.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return out;
}

}  // namespace tovik::platform::win32
