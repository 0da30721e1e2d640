#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/error.hpp"
#include "update/counted.hpp"
#include "update/entry.hpp"

namespace tovik_update {

// The most compressed bytes read for an entry: its packed size (or its size),
// plus a hundredth of its size, plus 1024; saturating.
std::uint64_t compressed_cap(const Entry& entry);

// Fetches /files/<sha256> of `entry` from the portal and puts it into the
// store of `root`, verified. A refused request (http::Paused for 503 among
// them) comes back unchanged with nothing created on disk; any later failure
// leaves the store as it was, apart from a created `store` folder.
// `progress` gets the running count of compressed bytes; see Counted for
// when, and why no call with the final count is owed.
tovik::Status download(std::string_view portal, const std::filesystem::path& root, const Entry& entry,
                       Progress progress);

// Streams the gzip body of `entry` into <root>/store/<sha256>: decoded on the
// way, capped on both sides, checked for length and SHA-256 before the store
// file gets its name. On failure the store is as it was (apart from a created
// `store` folder). `progress` is driven by Counted; see there for what it owes.
tovik::Status store_body(ByteReader body, const std::filesystem::path& root, const Entry& entry,
                         Progress progress);

}  // namespace tovik_update
