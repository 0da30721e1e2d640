#pragma once

#include <cstdint>
#include <filesystem>

#include "base/error.hpp"
#include "update/store/counted.hpp"
#include "update/store/entry.hpp"

namespace tovik_update {

// a + b, or the largest value where the sum would wrap: caps built from
// sizes a manifest gives must not come out small.
constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

// The most compressed bytes read for an entry: its packed size (or its size),
// plus a hundredth of its size, plus 1024; saturating.
std::uint64_t compressed_cap(const Entry& entry);

// Streams the gzip body of `entry` into <root>/store/<sha256>: decoded on the
// way, capped on both sides, checked for length and SHA-256 before the store
// file gets its name. On failure the store is as it was (apart from a created
// `store` folder). `progress` is driven by Counted; see there for what it owes.
tovik::Status store_body(ByteReader body, const std::filesystem::path& root, const Entry& entry,
                         Progress progress);

}  // namespace tovik_update
