#pragma once

// The shell contract of an app name: "pc-shell-N" names the shell that a
// build needs, and a higher N a newer shell. Builds whose apps are both
// shell contracts can replace each other through the folder follow, which
// brings the newer shell along; any other difference in app needs another
// launcher altogether.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovik_launcher_shell {

// N of "pc-shell-N" when N is a decimal number from 1 to 4294967295 (one
// leading '+' and leading zeros allowed, nothing after it); none for every
// other name.
std::optional<std::uint32_t> contract_of(std::string_view app);

}  // namespace tovik_launcher_shell
