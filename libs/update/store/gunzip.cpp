#include "update/store/gunzip.hpp"

#include <zlib.h>
#if defined(TOVIK_HAVE_ISAL)
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <array>
#include <climits>
#include <string>
#include <utility>

namespace tovik_update {
namespace {

constexpr std::uint8_t gzip_id1 = 0x1f;
constexpr std::uint8_t gzip_id2 = 0x8b;
constexpr std::uint8_t method_deflate = 8;
constexpr std::uint8_t flag_hcrc = 0x02;
constexpr std::uint8_t flag_extra = 0x04;
constexpr std::uint8_t flag_name = 0x08;
constexpr std::uint8_t flag_comment = 0x10;
constexpr std::uint8_t flags_reserved = 0xe0;
constexpr std::size_t trailer_bytes = 8;

tovik::Error corrupt(std::string_view what) {
  return tovik::Error(std::string("corrupt gzip stream: ") + std::string(what));
}
tovik::Error out_of_memory() { return tovik::Error("out of memory while decoding gzip"); }

// Raw DEFLATE data to bytes, with the CRC-32 and the length (modulo 2^32)
// of what came out, as the trailer states them.
class Raw {
 public:
  virtual ~Raw() = default;
  virtual bool ready() const = 0;
  // Decodes from `in` into `out`, advancing both; true once the DEFLATE
  // data has ended.
  virtual tovik::Result<bool> step(std::span<const std::uint8_t>& in, std::span<std::uint8_t>& out) = 0;
  virtual std::uint32_t crc() const = 0;
  virtual std::uint32_t length() const = 0;
  // Whole bytes past the end of the DEFLATE data that the decoder took from
  // `in` but did not use, in stream order: they belong to the trailer.
  virtual std::vector<std::uint8_t> unused() const = 0;
};

class ZlibRaw final : public Raw {
 public:
  ZlibRaw() { ready_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK; }
  ~ZlibRaw() override {
    if (ready_) inflateEnd(&z_);
  }
  bool ready() const override { return ready_; }

  tovik::Result<bool> step(std::span<const std::uint8_t>& in, std::span<std::uint8_t>& out) override {
    // zlib counts in 32-bit lengths.
    z_.next_in = const_cast<Bytef*>(in.data());
    z_.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), UINT_MAX));
    z_.next_out = out.data();
    z_.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size(), UINT_MAX));
    const int code = inflate(&z_, Z_NO_FLUSH);
    const std::size_t used = std::min<std::size_t>(in.size(), UINT_MAX) - z_.avail_in;
    const std::size_t made = std::min<std::size_t>(out.size(), UINT_MAX) - z_.avail_out;
    crc_ = static_cast<std::uint32_t>(crc32(crc_, out.data(), static_cast<uInt>(made)));
    length_ += static_cast<std::uint32_t>(made);
    in = in.subspan(used);
    out = out.subspan(made);
    if (code == Z_STREAM_END) return true;
    if (code == Z_OK || code == Z_BUF_ERROR) return false;
    if (code == Z_MEM_ERROR) return tovik::fail(out_of_memory());
    return tovik::fail(corrupt("invalid compressed data"));
  }
  std::uint32_t crc() const override { return crc_; }
  std::uint32_t length() const override { return length_; }
  // zlib gives back every whole byte it did not use.
  std::vector<std::uint8_t> unused() const override { return {}; }

 private:
  z_stream z_{};
  bool ready_ = false;
  std::uint32_t crc_ = 0;
  std::uint32_t length_ = 0;
};

#if defined(TOVIK_HAVE_ISAL)
class IsalRaw final : public Raw {
 public:
  IsalRaw() {
    isal_inflate_init(&state_);
    // Raw DEFLATE with the gzip CRC-32 kept; the trailer is checked by
    // Gunzip, as it is for zlib.
    state_.crc_flag = ISAL_GZIP_NO_HDR;
  }
  bool ready() const override { return true; }

  tovik::Result<bool> step(std::span<const std::uint8_t>& in, std::span<std::uint8_t>& out) override {
    const std::size_t in_size = std::min<std::size_t>(in.size(), UINT32_MAX);
    const std::size_t out_size = std::min<std::size_t>(out.size(), UINT32_MAX);
    state_.next_in = const_cast<std::uint8_t*>(in.data());
    state_.avail_in = static_cast<std::uint32_t>(in_size);
    state_.next_out = out.data();
    state_.avail_out = static_cast<std::uint32_t>(out_size);
    const int code = isal_inflate(&state_);
    // After an error ISA-L's counts are not to be trusted (it may claim more
    // input than it was given), so nothing is taken from them.
    if (code != ISAL_DECOMP_OK || state_.avail_in > in_size || state_.avail_out > out_size)
      return tovik::fail(corrupt("invalid compressed data"));
    in = in.subspan(in_size - state_.avail_in);
    out = out.subspan(out_size - state_.avail_out);
    return state_.block_state == ISAL_BLOCK_FINISH;
  }
  std::uint32_t crc() const override { return state_.crc; }
  std::uint32_t length() const override { return state_.total_out; }
  // ISA-L reads ahead into a 64-bit bit buffer; past the end of the data,
  // whole bytes of it follow the last partial byte.
  std::vector<std::uint8_t> unused() const override {
    std::vector<std::uint8_t> bytes;
    if (state_.read_in_length <= 0) return bytes;
    std::uint64_t bits = state_.read_in >> (state_.read_in_length % 8);
    for (int i = 0; i < state_.read_in_length / 8; ++i, bits >>= 8)
      bytes.push_back(static_cast<std::uint8_t>(bits));
    return bytes;
  }

 private:
  inflate_state state_{};
};
#endif

std::unique_ptr<Raw> make_raw(Inflater inflater) {
#if defined(TOVIK_HAVE_ISAL)
  if (inflater == Inflater::isal) return std::make_unique<IsalRaw>();
#endif
  if (inflater == Inflater::zlib) return std::make_unique<ZlibRaw>();
  return nullptr;
}

}  // namespace

struct Gunzip::Stream {
  std::unique_ptr<Raw> raw;
  // Trailer bytes the decoder read ahead, in stream order.
  std::vector<std::uint8_t> unused;
  std::size_t unused_at = 0;
};

Inflater Gunzip::best() {
#if defined(TOVIK_HAVE_ISAL)
  return Inflater::isal;
#else
  return Inflater::zlib;
#endif
}

bool Gunzip::available(Inflater inflater) {
#if defined(TOVIK_HAVE_ISAL)
  if (inflater == Inflater::isal) return true;
#endif
  return inflater == Inflater::zlib;
}

Gunzip::Gunzip(ByteReader source, Inflater inflater)
    : source_(std::move(source)), stream_(std::make_unique<Stream>()), buffer_(buffer_size) {
  stream_->raw = make_raw(inflater);
}
Gunzip::Gunzip(Gunzip&&) noexcept = default;
Gunzip& Gunzip::operator=(Gunzip&&) noexcept = default;
Gunzip::~Gunzip() = default;

tovik::Status Gunzip::refill() {
  if (source_ended_) return tovik::fail("gzip stream ends early");
  const std::size_t n = std::min(TRY(source_(buffer_)), buffer_.size());
  if (n == 0) {
    source_ended_ = true;
    return tovik::fail("gzip stream ends early");
  }
  at_ = 0;
  end_ = n;
  return {};
}

tovik::Result<std::uint8_t> Gunzip::next_byte() {
  if (stream_->unused_at < stream_->unused.size()) return stream_->unused[stream_->unused_at++];
  if (at_ == end_) TRY_VOID(refill());
  return buffer_[at_++];
}

// The header as zlib reads it, with its texts: the magic, the method and the
// reserved flags are refused, the optional fields skipped, and a header
// CRC, when present, checked.
tovik::Status Gunzip::read_header() {
  // Each check as soon as its bytes are in, so a stream that is no gzip
  // at all says so even when it is shorter than a header.
  std::array<std::uint8_t, 10> fixed{};
  for (std::size_t i = 0; i < fixed.size(); ++i) {
    fixed[i] = TRY(next_byte());
    if (i == 1 && (fixed[0] != gzip_id1 || fixed[1] != gzip_id2))
      return tovik::fail(corrupt("incorrect header check"));
    if (i == 3) {
      if (fixed[2] != method_deflate) return tovik::fail(corrupt("unknown compression method"));
      if ((fixed[3] & flags_reserved) != 0) return tovik::fail(corrupt("unknown header flags set"));
    }
  }
  uLong crc = crc32(crc32(0, nullptr, 0), fixed.data(), fixed.size());
  const std::uint8_t flags = fixed[3];
  const auto take = [&]() -> tovik::Result<std::uint8_t> {
    const std::uint8_t b = TRY(next_byte());
    crc = crc32(crc, &b, 1);
    return b;
  };
  if (flags & flag_extra) {
    const std::uint8_t low = TRY(take());
    const std::uint8_t high = TRY(take());
    for (unsigned left = low | (high << 8); left > 0; --left) TRY(take());
  }
  for (const std::uint8_t flag : {flag_name, flag_comment}) {
    if (flags & flag) {
      while (TRY(take()) != 0) {
      }
    }
  }
  if (flags & flag_hcrc) {
    const std::uint8_t low = TRY(next_byte());
    const std::uint8_t high = TRY(next_byte());
    if (static_cast<uLong>(low | (high << 8)) != (crc & 0xffff))
      return tovik::fail(corrupt("header crc mismatch"));
  }
  header_read_ = true;
  return {};
}

tovik::Status Gunzip::check_trailer() {
  std::array<std::uint8_t, trailer_bytes> t{};
  for (std::uint8_t& b : t) b = TRY(next_byte());
  const auto le32 = [&t](std::size_t at) {
    return static_cast<std::uint32_t>(t[at]) | static_cast<std::uint32_t>(t[at + 1]) << 8 |
           static_cast<std::uint32_t>(t[at + 2]) << 16 | static_cast<std::uint32_t>(t[at + 3]) << 24;
  };
  if (le32(0) != stream_->raw->crc()) return tovik::fail(corrupt("incorrect data check"));
  if (le32(4) != stream_->raw->length()) return tovik::fail(corrupt("incorrect length check"));
  member_ended_ = true;
  return {};
}

tovik::Result<std::size_t> Gunzip::read(std::span<std::uint8_t> out) {
  if (member_ended_ || out.empty()) return 0;
  Raw* raw = stream_->raw.get();
  if (raw == nullptr) return tovik::fail("this build has no such gzip decoder");
  if (!raw->ready()) return tovik::fail(out_of_memory());
  if (!header_read_) TRY_VOID(read_header());
  std::span<std::uint8_t> rest = out;
  while (!rest.empty()) {
    std::span<const std::uint8_t> in(buffer_.data() + at_, end_ - at_);
    const bool ended = TRY(raw->step(in, rest));
    at_ = static_cast<std::size_t>(in.data() - buffer_.data());
    if (ended) {
      stream_->unused = raw->unused();
      TRY_VOID(check_trailer());
      break;
    }
    // The decoder stops short of filling the output only when it has used
    // all its input, so the source is asked only then, and never once the
    // member has ended.
    if (!rest.empty() && at_ == end_) TRY_VOID(refill());
  }
  return out.size() - rest.size();
}

}  // namespace tovik_update
