#pragma once

// The installation's random identifier, sent along with crash reports so that
// reports of one installation can be told apart from another's.

#include <cstddef>
#include <filesystem>
#include <string>

#include "base/error.hpp"

namespace tovik_update::crash {

// `count` bytes of the system's randomness as lowercase hexadecimal, two
// digits a byte. Fails with "no system randomness".
tovik::Result<std::string> random_hex(std::size_t count);

// The identifier in `<game_folder>/install-id`, made and stored on first use
// and whenever the stored one is not 32 hexadecimal digits.
tovik::Result<std::string> install_id(const std::filesystem::path& game_folder);

}  // namespace tovik_update::crash
