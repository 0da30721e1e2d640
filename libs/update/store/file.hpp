#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.hpp"

namespace tovik_update {

// Replaces the small file at `path` with `bytes` so that readers see the old
// or the new content, never a mixture: through the sibling temporary whose
// extension is "partial", flushed and renamed over `path`. The error is the
// system I/O error of the failing step, unwrapped; the temporary may stay.
tovik::Status write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tovik_update
