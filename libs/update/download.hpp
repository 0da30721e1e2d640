#pragma once

#include <filesystem>
#include <span>

#include "base/error.hpp"
#include "update/http/http.hpp"
#include "update/store/bodies.hpp"
#include "update/store/counted.hpp"
#include "update/store/entry.hpp"

namespace tovik_update {

// A store file may stall this long on any one read before its download fails.
inline constexpr std::chrono::milliseconds store_file_read_timeout = std::chrono::seconds(20);

// Fetches /files/<sha256> of `entry` from the portal and puts it into the
// store of `root`, verified (store_body). A refused request (http::Paused for
// 503 among them) comes back unchanged with nothing created on disk; any
// later failure leaves the store as it was, apart from a created `store`
// folder. `progress` gets the running count of compressed bytes; see Counted
// for when, and why no call with the final count is owed.
tovik::Status download(const http::Client& client, const std::filesystem::path& root, const Entry& entry,
                       Progress progress);

// download for every entry in order, pipelined (see store_bodies): the
// first entry that fails fails the call with download's error for it, and
// no later entry reaches the store.
tovik::Status download_all(const http::Client& client, const std::filesystem::path& root,
                           std::span<const Entry> entries, const BodiesProgress& progress);

}  // namespace tovik_update
