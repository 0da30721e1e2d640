#pragma once

// Seals small secrets (the remembered sign-in token) for the current user.
//
// On Windows this is the system's data protection for the user. Here it is a
// stand-in with the same contract: a random 256-bit key private to the user
// (mode 0600 under the user's data folder, never in the launcher folder, so a
// copied launcher folder carries nothing that opens its blobs) and AES-256-GCM
// with the program's entropy phrase as associated data. A damaged blob, one
// sealed for another user or with another phrase fails to open.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "base/error.hpp"

namespace tovik_dpapi {

// Errors are I/O errors (Kind::system_io); input of 4 GiB or more fails with
// "too large to seal" before anything else happens.
tovik::Result<std::string> protect(std::span<const std::uint8_t> plain);
tovik::Result<std::string> unprotect(std::span<const std::uint8_t> sealed);

tovik::Result<std::string> protect(std::string_view plain);
tovik::Result<std::string> unprotect(std::string_view sealed);

// Where the user's key lives: $XDG_DATA_HOME, else $HOME/.local/share, then
// "corravel-launcher/data-protection.key".
tovik::Result<std::filesystem::path> key_path();

}  // namespace tovik_dpapi
