#pragma once

// Upper-casing with the system's own tables, on Windows only: on Linux the
// window upper-cases with ICU itself, so that this library does not bring
// ICU into every program.

#include <string>
#include <string_view>

namespace tovik::platform {

// Full Unicode upper-casing, language-neutral ("straße" becomes "STRASSE").
// Bytes that are not UTF-8 come out as U+FFFD.
std::string upper_case(std::string_view utf8);

}  // namespace tovik::platform
