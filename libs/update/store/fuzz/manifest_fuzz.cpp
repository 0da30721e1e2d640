// libFuzzer target: build manifests as a portal serves them. A manifest that
// is accepted must keep every promise its holders rely on (paths that stay
// inside the build folder, hashes, sizes and counts within their caps), and
// what the record writer makes of it must read back as the same manifest.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/hex.hpp"
#include "base/test_support/fuzz.hpp"
#include "json/record.hpp"
#include "update/store/manifest.hpp"

namespace {

using tovik::test_support::require;

using tovik_update::Entry;
using tovik_update::Manifest;

bool lower_hex(std::string_view text) { return std::ranges::all_of(text, tovik::hex::is_lower_digit); }

// Checked on its own terms, not with the store's name rules: the joined path
// must stay under the folder whatever those rules let through.
bool stays_inside(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos ||
      path.find(':') != std::string_view::npos) {
    return false;
  }
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view piece = path.substr(start, end - start);
    if (piece.empty() || piece == "." || piece == "..") return false;
    start = end + 1;
  }
  const std::filesystem::path root = "/build";
  const std::filesystem::path joined = (root / std::filesystem::path(path)).lexically_normal();
  const auto relative = joined.lexically_relative(root);
  return !relative.empty() && *relative.begin() != "..";
}

void check(const Manifest& manifest) {
  require(manifest.files.size() <= Manifest::max_files);
  require(stays_inside(manifest.build) && manifest.build.find('/') == std::string::npos);
  std::uint64_t total = 0;
  for (const Entry& entry : manifest.files) {
    require(stays_inside(entry.path));
    require(entry.sha256.size() == 64 && lower_hex(entry.sha256));
    require(entry.size <= Manifest::max_file_size);
    total += entry.size;
    // Paths are distinct, so each one finds its own entry.
    require(manifest.entry(entry.path) == &entry);
  }
  require(total <= Manifest::max_total_size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto manifest = Manifest::parse(bytes);
  if (!manifest) return 0;
  check(*manifest);
  const std::string written = tovik_json::to_json(*manifest);
  const auto again = Manifest::parse(written);
  require(again.has_value());
  require(tovik_json::to_json(*again) == written);
  return 0;
}
