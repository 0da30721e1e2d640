#include "update/store/store.hpp"

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "base/sha256.hpp"
#include "base/utf8.hpp"
#include "platform/fd.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/narrow_path.hpp"
#include "update/store/partial.hpp"

namespace tovik_update {
namespace {

namespace fs = std::filesystem;

// The shell appends one line per failed build, so a real list stays tiny.
constexpr std::size_t max_refused_bytes = 1 << 20;

// Removes the files of `folder` whose names are not in `keep`, as the system
// compares names: on Windows "B1.json" is the file of a kept "b1.json".
// remove_file never removes a folder, so subfolders survive.
void sweep(const fs::path& folder, const std::unordered_set<std::string>& names) {
  std::unordered_set<std::string> keep;
  for (const std::string& name : names) keep.insert(tovik::platform::name_key(name));
  const auto entries = tovik::platform::folder_entries(folder);
  if (!entries) return;
  for (const fs::path& path : *entries) {
    const std::string name = tovik::utf8::lossy(tovik::platform::narrow_path(path.filename()));
    if (!keep.contains(tovik::platform::name_key(name))) {
      (void)tovik::platform::remove_file(path);
    }
  }
}

}  // namespace

fs::path stored(const fs::path& root, std::string_view sha256) { return root / store_folder / sha256; }

bool is_stored(const fs::path& root, std::string_view sha256) {
  const auto kind = tovik::platform::kind_of(stored(root, sha256));
  return kind && *kind == tovik::platform::NameKind::file;
}

void discard(const fs::path& root, std::string_view sha256) {
  (void)tovik::platform::remove_tree(stored(root, sha256));
}

bool adopt(const fs::path& root, const Entry& entry, const fs::path& source) {
  // A FIFO or a device planted in a build folder is refused, not waited on.
  const auto in = tovik::platform::open_file(source, tovik::platform::Open::read);
  if (!in) return false;
  std::error_code ec;
  fs::create_directories(root / store_folder, ec);
  if (ec) return false;
  auto out = PartialFile::create(stored(root, entry.sha256));
  if (!out) return false;

  // A source longer than the entry shows itself within size + 1 bytes.
  const std::uint64_t cap = entry.size == UINT64_MAX ? UINT64_MAX : entry.size + 1;
  std::vector<std::uint8_t> buffer(copy_chunk_bytes);
  tovik::Sha256 hash;
  std::uint64_t count = 0;
  while (count < cap) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), cap - count));
    const auto n =
        tovik::platform::read_some(in->get(), std::as_writable_bytes(std::span(buffer).first(want)));
    if (!n) return false;
    if (*n == 0) break;
    count += *n;
    if (count > entry.size) return false;
    const std::span<const std::uint8_t> chunk(buffer.data(), *n);
    hash.update(chunk);
    if (!out->write(chunk)) return false;
  }
  if (count != entry.size) return false;
  if (tovik::to_hex(hash.finish()) != entry.sha256) return false;
  return out->commit().has_value();
}

void collect(const fs::path& root, const Kept& kept) {
  sweep(root / packs_folder, kept.packs);
  sweep(root / store_folder, kept.hashes);
}

void collect(const fs::path& root, std::span<const Manifest* const> keep) {
  Kept kept;
  for (const Manifest* manifest : keep) {
    kept.packs.insert(manifest->build + ".json");
    for (const Entry& e : manifest->files) kept.hashes.insert(e.sha256);
  }
  collect(root, kept);
}

std::vector<std::string> refused(const fs::path& root) {
  std::vector<std::string> lines;
  const auto text = tovik::platform::read_capped(root / refused_file, max_refused_bytes);
  if (!text || !tovik::utf8::valid(*text)) return lines;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace tovik_update
