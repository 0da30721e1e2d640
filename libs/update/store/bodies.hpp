#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "base/error.hpp"
#include "update/store/counted.hpp"
#include "update/store/entry.hpp"

namespace tovik_update {

// Opens the gzip body of one entry (a request to the portal, say).
using OpenBody = std::function<tovik::Result<ByteReader>(const Entry&)>;

// What store_bodies reports, always on the calling thread and in entry order.
struct BodiesProgress {
  // The running count of compressed bytes of entry `index`, as Counted
  // reports it for store_body.
  std::function<void(std::size_t index, std::uint64_t count)> received;
  // Entry `index` has arrived whole and verified; its store file is being
  // written and synced, and the next entry may already be on its way.
  std::function<void(std::size_t index)> verified;
};

// store_body for each entry in order, pipelined: a fixed set of threads
// opens and reads bodies a few entries ahead (a few large entries first,
// wherever they are, so that none is decoded alone at the end); a second
// set decodes, hashes and writes several bodies at once, two per core, each
// into its temporary store file; more sync the files written, many at
// once, and rename them. So the network, the decoding and the disk overlap, and a
// large or stalled body does not hold up the ones after it. Memory stays
// bounded (some MiB of buffers, reused from body to body). Every store file
// is synced before it is renamed to its final name, and renames happen in
// entry order. `open` is called on those threads, possibly after this
// returns (a request then still on its way is dropped unread), so it must
// own what it uses; every other thread has ended when this returns.
//
// The first entry that fails (to open, to arrive, to verify or to reach the
// disk) fails the whole call with its error; no later entry gets its final
// name, and every temporary is gone by the time this returns. Entries
// before it are in the store; an open that is refused (http::Paused among
// them) comes back unchanged. Later entries may have been requested, but
// nothing of theirs is kept.
tovik::Status store_bodies(const std::filesystem::path& root, std::span<const Entry> entries,
                           const OpenBody& open, const BodiesProgress& progress);

}  // namespace tovik_update
