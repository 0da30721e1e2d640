#pragma once

#include <string>
#include <string_view>

namespace tovik_window::ui {

// Full Unicode upper-casing, language-neutral ("straße" becomes "STRASSE").
// Bytes that are not UTF-8 come out as U+FFFD.
std::string upper(std::string_view text);

}  // namespace tovik_window::ui
