#pragma once

// The rule for names and relative paths that arrive from outside (build
// names, manifest paths, signer ids, names in release statements) before
// they are joined to a folder: a plain name is one harmless path component
// on Windows too, and a plain path is a chain of them that cannot leave the
// folder, name a drive or a device, or use backslashes.

#include <span>
#include <string>
#include <string_view>

namespace tovik_update {

// 1 to 64 bytes of ASCII letters, digits, '.', '-' and '_'; neither first nor
// last byte '.'; not a Windows device name.
bool plain_name(std::string_view name);

// True when the part of `name` before its first '.' is, without regard to
// ASCII case, CON, PRN, AUX, NUL, or COM or LPT followed by one digit.
bool windows_device(std::string_view name);

// At most 256 bytes; every '/'-separated piece (empty ones included) passes
// plain_name once each '+' in it is read as '_'.
bool plain_path(std::string_view path);

// Lower-case hexadecimal, the text form of every digest in the update client.
std::string hex(std::span<const unsigned char> bytes);

}  // namespace tovik_update
