#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "update/store/counted.hpp"

namespace tovik_update::testing_bytes {

// One gzip member of `data`, as the portal serves store files.
inline std::string gzip(std::string_view data, int level = 6) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Bytes that compress a little, like game files do.
inline std::string some_bytes(std::size_t n, unsigned seed = 1) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(rng() % 23);
  return out;
}

// Bytes that barely compress, so a body is as long as its file and spans
// many network blocks.
inline std::string noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

// An in-memory body handed out in reads of at most `step` bytes; a read
// after `fail_at` bytes fails like a cut connection.
struct MemoryBody {
  std::string bytes;
  std::size_t step = 32 * 1024;
  std::size_t fail_at = SIZE_MAX;
  std::size_t pos = 0;
  std::size_t reads = 0;

  tovik::Result<std::size_t> read(std::span<std::uint8_t> out) {
    ++reads;
    if (pos >= fail_at) return tovik::fail(tovik::Error::from_errno(ECONNRESET));
    std::size_t n = std::min({out.size(), step, bytes.size() - pos, fail_at - pos});
    std::copy_n(bytes.data() + pos, n, out.data());
    pos += n;
    return n;
  }
};

inline ByteReader reader_of(MemoryBody& body) {
  return [&body](std::span<std::uint8_t> out) { return body.read(out); };
}

}  // namespace tovik_update::testing_bytes
