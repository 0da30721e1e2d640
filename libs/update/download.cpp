#include "update/download.hpp"

#include <utility>

#include "update/store/body.hpp"

namespace tovik_update {

tovik::Status download(const http::Client& client, const std::filesystem::path& root, const Entry& entry,
                       Progress progress) {
  http::Reader body = TRY(http::request(client, "/files/" + entry.sha256, store_file_read_timeout));
  return store_body([&body](std::span<std::uint8_t> buffer) { return body.read(buffer); }, root, entry,
                    std::move(progress));
}

}  // namespace tovik_update
