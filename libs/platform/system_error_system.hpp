#pragma once

// What the system errors shared by every system (system_error.cpp) ask of
// the system's own system_error.cpp.

#include <string>

namespace tovik::platform::system {

// The code of the last call that failed on this thread.
int last_code();

// The system's words for `code`, as it gives them; empty when it has none.
std::string words_of(int code);

// The words an error of `code` shows when the system gave `words` for it:
// those on one line, or the program's own when the system gave none.
std::string shown_words(int code, std::string words);

}  // namespace tovik::platform::system
