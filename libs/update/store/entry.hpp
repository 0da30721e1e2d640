#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.hpp"

namespace tovik_update {

// One file of a build manifest: where it goes in the build folder, what it
// holds and how big it is, unpacked and as the portal serves it (gzip).
struct Entry {
  std::string path;    // '/'-separated, relative
  std::string sha256;  // 64 lower-case hexadecimal digits, also its store name
  std::uint64_t size = 0;
  std::optional<std::uint64_t> packed;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("Entry", required("path", &Entry::path), required("sha256", &Entry::sha256),
                              required("size", &Entry::size), optional("packed", &Entry::packed));
  }
};

}  // namespace tovik_update
