#pragma once

// The manifest ("pack") of one build: every file with its place in the build
// folder, its SHA-256, its size and its gzip size on the portal. Manifests
// are made only by parse (tests aside), so every holder may rely on its
// limits: a plain build name, at most 4096 entries with plain and
// distinct paths, 64 lower-case hex digits per hash, at most 512 MiB per file
// and 768 MiB in all.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "json/record.hpp"
#include "update/store/entry.hpp"

namespace tovik_update {

struct Manifest {
  std::string build;
  std::uint64_t version = 0;
  std::string app;
  std::vector<Entry> files;

  static constexpr std::size_t max_bytes = 1'048'576;
  static constexpr std::size_t max_files = 4096;
  static constexpr std::uint64_t max_file_size = 536'870'912;
  static constexpr std::uint64_t max_total_size = 805'306'368;

  // Reads and checks a manifest text; the first failed check gives the
  // error ("manifest is not valid" carries the JSON reader's error).
  static tovik::Result<Manifest> parse(std::string_view bytes);

  // The entry whose path is exactly `path` (case-sensitive), if any.
  const Entry* entry(std::string_view path) const;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("Manifest", required("build", &Manifest::build),
                              required("version", &Manifest::version), required("app", &Manifest::app),
                              required("files", &Manifest::files));
  }
};

}  // namespace tovik_update
