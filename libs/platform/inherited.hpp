#pragma once

// What a started program was handed by the one that started it, for the
// testbed's stand-in game to report.

#include <cstdint>
#include <vector>

#include "base/error.hpp"

namespace tovik::platform {

// The descriptors this process holds open (Linux), or the handles it holds
// that a program it starts could inherit (Windows): its standard input,
// output and error as 0, 1 and 2 when it has them, anything else by the
// system's own number, ascending. Taken first thing in main, before the
// program opens anything itself, it lists what the starter handed over, so
// a start that leaks nothing gives {0, 1, 2} on both systems.
std::vector<int> inherited_handles();

// Whether a console window shows for this process: never on Linux, where a
// program makes no window by being a console program; on Windows, a
// console program started without CREATE_NO_WINDOW gets one.
bool console_window_shown();

// Ends the process `id` at once, as a player ending it from the system's
// list of running programs would.
Status kill_process(std::uint32_t id);

}  // namespace tovik::platform
