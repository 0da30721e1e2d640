#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "update/store/entry.hpp"
#include "update/store/layout.hpp"
#include "update/store/manifest.hpp"

namespace tovik_update {

// Store files stream through a buffer of this size on their way in.
inline constexpr std::size_t copy_chunk_bytes = 256 * 1024;

// The content store below a store root ("game" or "editor"): every file of
// every kept build lives once in store/<sha256>, and builds are laid out from
// there. A store file under its final name always holds what its name
// promises; it gets there only by a rename after its length and SHA-256 were
// checked, and it is never changed in place.

// <root>/store/<sha256>; the hash is joined unchanged.
std::filesystem::path stored(const std::filesystem::path& root, std::string_view sha256);

// Whether stored(root, sha256) is a file, looked at without following a
// link. Whatever else holds the name (a folder, a link, a pipe) is no store
// file and never can be: the caller discards it and fetches the content.
bool is_stored(const std::filesystem::path& root, std::string_view sha256);

// Removes whatever holds stored(root, sha256): a file, a link (not what it
// points at) or a folder with everything below it. Errors are ignored; a
// download in its place then fails with its own.
void discard(const std::filesystem::path& root, std::string_view sha256);

// Copies `source` (the same file of another build) into the store when its
// size and SHA-256 are those of `entry`. False on any failure, with nothing
// left behind and the store file untouched; the caller then downloads it.
bool adopt(const std::filesystem::path& root, const Entry& entry, const std::filesystem::path& source);

// The names that collect keeps: "<build>.json" in packs/, hashes in store/.
struct Kept {
  std::unordered_set<std::string> packs;
  std::unordered_set<std::string> hashes;
};

// Removes every file of <root>/packs and <root>/store that `kept` does not
// name, as the system compares names in a folder (platform::name_key),
// temporaries included; folders, and everything else below the root, stay.
// Errors are ignored.
void collect(const std::filesystem::path& root, const Kept& kept);

// collect keeping "<build>.json" and every file of each manifest in `keep`;
// with none kept, both folders lose all their files.
void collect(const std::filesystem::path& root, std::span<const Manifest* const> keep);

// The lines of <root>/refused, unchanged and in file order; a missing,
// unreadable, oversized or non-UTF-8 file gives no lines.
std::vector<std::string> refused(const std::filesystem::path& root);

}  // namespace tovik_update
