#include "update/download.hpp"

#include <memory>
#include <utility>
#include "update/store/body.hpp"

namespace tovik_update {

tovik::Status download_all(const http::Client& client, const std::filesystem::path& root,
                           std::span<const Entry> entries, const BodiesProgress& progress) {
  // A copy of the client: bodies are opened on threads that may still be
  // finishing a request after this returns.
  const OpenBody open = [client](const Entry& entry) -> tovik::Result<ByteReader> {
    // Shared, since a ByteReader must be copyable and the reader is not.
    auto body = std::make_shared<http::Reader>(
        TRY(http::request(client, "/files/" + entry.sha256, store_file_read_timeout)));
    return ByteReader([body](std::span<std::uint8_t> buffer) { return body->read(buffer); });
  };
  return store_bodies(root, entries, open, progress);
}

tovik::Status download(const http::Client& client, const std::filesystem::path& root, const Entry& entry,
                       Progress progress) {
  // One file alone gains too little from the threads of download_all to pay
  // for starting them.
  http::Reader body = TRY(http::request(client, "/files/" + entry.sha256, store_file_read_timeout));
  return store_body([&body](std::span<std::uint8_t> buffer) { return body.read(buffer); }, root, entry,
                    std::move(progress));
}

}  // namespace tovik_update
