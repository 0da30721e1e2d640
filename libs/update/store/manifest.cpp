#include "update/store/manifest.hpp"

#include <algorithm>
#include <unordered_map>

#include "base/hex.hpp"
#include "platform/folders.hpp"
#include "update/store/names.hpp"

namespace tovik_update {
namespace {

bool lower_hex_digest(std::string_view text) {
  return text.size() == 64 && std::ranges::all_of(text, tovik::hex::is_lower_digit);
}

}  // namespace

tovik::Result<Manifest> Manifest::parse(std::string_view bytes) {
  if (bytes.size() > max_bytes) return tovik::fail("manifest over {} bytes", max_bytes);
  auto read = tovik_json::from_text<Manifest>(bytes);
  if (!read) return tovik::fail(tovik::Error("manifest is not valid").caused_by(std::move(read).error()));
  Manifest manifest = std::move(*read);
  if (!plain_name(manifest.build)) return tovik::fail("bad build name");
  if (manifest.files.size() > max_files) return tovik::fail("over {} files", max_files);
  // Keyed as this system compares names: on Windows two paths that differ
  // only in case would be laid out as one file, the later over the earlier.
  std::unordered_map<std::string, std::string_view> seen;
  std::uint64_t total = 0;
  for (const Entry& e : manifest.files) {
    if (!plain_path(e.path)) return tovik::fail("bad path {}", tovik_json::quote(e.path));
    if (!lower_hex_digest(e.sha256)) return tovik::fail("bad hash for {}", e.path);
    if (e.size > max_file_size) return tovik::fail("{} is too large", e.path);
    const auto [earlier, fresh] = seen.try_emplace(tovik::platform::name_key(e.path), e.path);
    if (!fresh && earlier->second == e.path) return tovik::fail("{} twice", e.path);
    if (!fresh) return tovik::fail("{} and {} differ only in case", earlier->second, e.path);
    // Cannot overflow: at most 4096 sizes of at most 2^29 each.
    total += e.size;
  }
  if (total > max_total_size) return tovik::fail("pack over {} bytes", max_total_size);
  return manifest;
}

const Entry* Manifest::entry(std::string_view path) const {
  const auto found = std::ranges::find(files, path, &Entry::path);
  return found == files.end() ? nullptr : &*found;
}

}  // namespace tovik_update
