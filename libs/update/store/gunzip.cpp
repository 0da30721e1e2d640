#include "update/store/gunzip.hpp"

#include <zlib.h>

#include <climits>
#include <new>
#include <string>
#include <utility>

namespace tovik_update {

struct Gunzip::Stream {
  z_stream z{};
  bool ready = false;
  Stream() {
    // 16 + 15: a gzip wrapper only (no zlib or raw streams), the full window.
    ready = inflateInit2(&z, 16 + MAX_WBITS) == Z_OK;
  }
  ~Stream() {
    if (ready) inflateEnd(&z);
  }
};

namespace {

tovik::Error zlib_error(const z_stream& z, int code) {
  if (code == Z_MEM_ERROR) return tovik::Error("out of memory while decoding gzip");
  if (z.msg != nullptr) return tovik::Error(std::string("corrupt gzip stream: ") + z.msg);
  return tovik::Error(std::string("corrupt gzip stream: zlib error ") + std::to_string(code));
}

}  // namespace

Gunzip::Gunzip(ByteReader source)
    : source_(std::move(source)), stream_(std::make_unique<Stream>()), buffer_(buffer_size) {}
Gunzip::Gunzip(Gunzip&&) noexcept = default;
Gunzip& Gunzip::operator=(Gunzip&&) noexcept = default;
Gunzip::~Gunzip() = default;

tovik::Result<std::size_t> Gunzip::read(std::span<std::uint8_t> out) {
  if (member_ended_ || out.empty()) return 0;
  z_stream& z = stream_->z;
  if (!stream_->ready) return tovik::fail("out of memory while decoding gzip");
  // zlib counts in 32-bit lengths.
  if (out.size() > UINT_MAX) out = out.first(UINT_MAX);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  while (z.avail_out > 0) {
    const int code = inflate(&z, Z_NO_FLUSH);
    if (code == Z_STREAM_END) {
      member_ended_ = true;
      break;
    }
    if (code != Z_OK && code != Z_BUF_ERROR) return tovik::fail(zlib_error(z, code));
    // zlib stops short of filling the output only when it has used all its
    // input; it may still hold output from earlier input, so the source is
    // asked only now, and never once the member has ended.
    if (z.avail_out == 0 || z.avail_in > 0) continue;
    if (source_ended_) return tovik::fail("gzip stream ends early");
    const std::size_t n = TRY(source_(buffer_));
    if (n == 0) {
      source_ended_ = true;
    } else {
      z.next_in = buffer_.data();
      z.avail_in = static_cast<uInt>(n);
    }
  }
  return out.size() - z.avail_out;
}

}  // namespace tovik_update
