#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tovik_update {

// One file of a build manifest: where it goes in the build folder, what it
// holds and how big it is, unpacked and as the portal serves it (gzip).
struct Entry {
  std::string path;    // '/'-separated, relative
  std::string sha256;  // 64 lower-case hexadecimal digits, also its store name
  std::uint64_t size = 0;
  std::optional<std::uint64_t> packed;
};

}  // namespace tovik_update
