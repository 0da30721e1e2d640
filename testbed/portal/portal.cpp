/*
 * Holds the portal code that needs no sockets: request header lookup, the portal's address, and
 * ways to add files. Added files become scripted answers, so the serving code finds them by exact
 * target. The authority's certificate is written to a temporary file once per process, for clients
 * to load.
 */
#include "testbed/portal/portal.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "base/hex.hpp"
#include "base/sha256.hpp"
#include "platform/files.hpp"
#include "platform/random.hpp"

namespace tovik::testbed {
namespace {

bool iequal(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    // tolower is undefined for negative values, which a plain char above 127 can be.
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// Removed when the process ends normally.
struct CaFile {
  std::filesystem::path path;
  ~CaFile() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove(path, ignored);
  }
};

}  // namespace

std::optional<std::string> Request::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (iequal(n, name)) return v;
  }
  return std::nullopt;
}

std::string gzip(std::string_view bytes) {
  z_stream z{};
  // 15 is the largest window; adding 16 selects a gzip wrapper instead of a zlib one.
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // Room for the worst case lets a single deflate call with Z_FINISH complete.
  std::string out(deflateBound(&z, bytes.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

const std::filesystem::path& process_ca_file() {
  static const CaFile file = [] {
    std::array<std::uint8_t, 8> random{};
    if (!platform::random_bytes(random)) std::abort();
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("tovik-portal-ca-" + hex::encode(random));
    auto fd = platform::open_file(path, platform::Open::fresh, 0600);
    if (!fd || !platform::write_all(fd->get(), process_ca().pem) || !fd->close()) std::abort();
    // Built in place as the static; a destroyed temporary copy would delete the file.
    return CaFile{path};
  }();
  return file.path;
}

std::string Portal::address() const {
  const bool v6 = options_.host.find(':') != std::string::npos;
  return fmt::format("{}://{}:{}", options_.https ? "https" : "http",
                     v6 ? "[" + options_.host + "]" : options_.host, port_);
}

void Portal::put(std::string target, std::string bytes) {
  Answer answer;
  answer.body = std::move(bytes);
  // Replaces any earlier script or put for this target; queued answers still go first.
  script(std::move(target), std::move(answer));
}

std::string Portal::put_store_file(std::string_view bytes) {
  std::string sha = Sha256::hex_of(bytes);
  // The name hashes the uncompressed bytes, not the gzip body sent.
  put("/files/" + sha, gzip(bytes));
  return sha;
}

}  // namespace tovik::testbed
