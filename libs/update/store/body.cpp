/*
 * Pulls a compressed body through Counted and then Gunzip in chunks, hashing each decoded chunk
 * and writing it to a temporary file. The commit comes last, after the length and the digest have
 * both matched the entry. Every earlier return skips it, so the final name is not given.
 */
#include "update/store/body.hpp"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "base/sha256.hpp"
#include "platform/system_error.hpp"
#include "update/store/gunzip.hpp"
#include "update/store/partial.hpp"
#include "update/store/store.hpp"

namespace tovik_update {
namespace {

namespace fs = std::filesystem;

}  // namespace

std::uint64_t compressed_cap(const Entry& entry) {
  // With size 1000000 and no packed size: 1000000 + 10000 + 1024 = 1011024.
  return saturating_add(saturating_add(entry.packed.value_or(entry.size), entry.size / 100), 1024);
}

tovik::Status store_body(ByteReader body, const fs::path& root, const Entry& entry, Progress progress) {
  Counted counted{std::move(body), compressed_cap(entry), std::move(progress)};
  // The lambda holds a reference, so `counted` must stay in place for as long as `gunzip` reads.
  Gunzip gunzip([&counted](std::span<std::uint8_t> buffer) { return counted.read(buffer); });

  std::error_code ec;
  fs::create_directories(root / store_folder, ec);
  if (ec) return tovik::fail(tovik::platform::system_error(ec));
  PartialFile out = TRY(PartialFile::create(stored(root, entry.sha256)));

  // At most size + 1 decoded bytes are asked for: one more than the entry
  // allows is enough to know the body is too long.
  const std::uint64_t cap = saturating_add(entry.size, 1);
  std::vector<std::uint8_t> buffer(copy_chunk_bytes);
  tovik::Sha256 hash;
  std::uint64_t total = 0;
  while (total < cap) {
    // For size 10 the cap is 11, so after ten bytes one more is asked for. That read returns 0 on
    // a good body, and makes Gunzip check a trailer it has not yet reached.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), cap - total));
    const std::size_t n = TRY(gunzip.read(std::span(buffer).first(want)));
    if (n == 0) break;
    total += n;
    if (total > entry.size) return tovik::fail("{} is longer than its manifest says", entry.path);
    const std::span<const std::uint8_t> chunk(buffer.data(), n);
    hash.update(chunk);
    TRY_VOID(out.write(chunk));
  }
  if (total != entry.size) return tovik::fail("{} arrived short", entry.path);
  if (tovik::to_hex(hash.finish()) != entry.sha256)
    return tovik::fail("{} does not match its hash", entry.path);
  return out.commit();
}

}  // namespace tovik_update
