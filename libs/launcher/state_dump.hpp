#pragma once

// The state snapshot that the window's test hook writes as
// launcher-state.json, built here so that headless tests see exactly what
// the window would write.

#include <cstdint>
#include <string>

namespace tovik_launcher {

struct Launcher;

// The compact JSON object, members in alphabetical order, no line break.
std::string state_dump(const Launcher& launcher, std::uint32_t pid);

}  // namespace tovik_launcher
