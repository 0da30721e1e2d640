#pragma once

// The system's wide calls take and give UTF-16; the program holds UTF-8.
// Every file of this folder converts here, one way only.

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tovik::platform::win32 {

// The UTF-16 form of `utf8`. Text that is not UTF-8 fails with
// ERROR_NO_UNICODE_TRANSLATION rather than reach the system changed.
Result<std::wstring> to_utf16(std::string_view utf8);

// The UTF-8 form of what the system gave. An unpaired surrogate, which UTF-8
// cannot hold, becomes U+FFFD.
std::string to_utf8(std::wstring_view utf16);

}  // namespace tovik::platform::win32
