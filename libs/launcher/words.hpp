#pragma once

// Failures in the player's words.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tovik_launcher {

// A key's text in the active language, as a string of its own.
std::string text(std::string_view key);

// The first system I/O error of the chain in plain_io's words; without one,
// the whole chain on one line.
std::string plain(const tovik::Error& error);

// A system file error in the player's words: in use, missing, refused, disk
// full, or the error's own text. Classified by kind, never by raw number.
std::string plain_io(const tovik::Error& error);

// A game client that closed while starting, with its exit code (decimal
// below 65,536, else 0x and eight upper-case hexadecimal digits).
std::string closed_at_once(std::uint32_t code);

}  // namespace tovik_launcher
