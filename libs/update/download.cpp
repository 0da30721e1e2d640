#include "update/download.hpp"

#include <memory>
#include <utility>

namespace tovik_update {

tovik::Status download_all(const http::Client& client, const std::filesystem::path& root,
                           std::span<const Entry> entries, const BodiesProgress& progress) {
  const OpenBody open = [&client](const Entry& entry) -> tovik::Result<ByteReader> {
    // Shared, since a ByteReader must be copyable and the reader is not.
    auto body = std::make_shared<http::Reader>(
        TRY(http::request(client, "/files/" + entry.sha256, store_file_read_timeout)));
    return ByteReader([body](std::span<std::uint8_t> buffer) { return body->read(buffer); });
  };
  return store_bodies(root, entries, open, progress);
}

tovik::Status download(const http::Client& client, const std::filesystem::path& root, const Entry& entry,
                       Progress progress) {
  // Alone, the entry still gains from reading, decoding and writing at once.
  BodiesProgress each;
  if (progress) each.received = [&progress](std::size_t, std::uint64_t count) { progress(count); };
  return download_all(client, root, std::span(&entry, 1), each);
}

}  // namespace tovik_update
