#pragma once

// Files that hold a sign-in or the player's settings: written so that the
// disk holds either the old content or the whole new one, readable by the
// owner alone.

#include <filesystem>
#include <string_view>

#include "base/error.hpp"

namespace tovik_client::private_file {

// Creates the missing parent folders, writes `content` to the sibling whose
// extension is replaced by "partial" ("sign-in.json" -> "sign-in.partial"),
// flushes it to the disk and renames it over `path`; mode 0600. The error is
// the system I/O error of the step that failed; `path` is then unchanged and
// the temporary may stay behind until the next write replaces it.
tovik::Status write_private(const std::filesystem::path& path, std::string_view content);

}  // namespace tovik_client::private_file
