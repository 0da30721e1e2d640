#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "update/store/counted.hpp"

namespace tovik_update {

// The DEFLATE decoders a Gunzip can run on. ISA-L decodes about twice as
// fast as zlib on the same core, but it is present only when the build
// found it; zlib always is.
enum class Inflater { zlib, isal };

// Decodes one gzip member as it streams in. The member's header is checked,
// and at its end the trailer's CRC-32 and length; after the member the reader
// yields the end of data and asks its source for nothing more, so bytes that
// follow the member are never read as data. A source that ends before the
// member does is an error, never a short file.
//
// The header and the trailer are read here, whichever decoder runs the
// DEFLATE data, so both accept the same members and fail with the same
// texts.
class Gunzip {
 public:
  static constexpr std::size_t buffer_size = 32 * 1024;

  // The fastest decoder of this build.
  static Inflater best();
  static bool available(Inflater inflater);

  // An unavailable `inflater` fails at the first read.
  explicit Gunzip(ByteReader source, Inflater inflater = best());
  Gunzip(Gunzip&&) noexcept;
  Gunzip& operator=(Gunzip&&) noexcept;
  ~Gunzip();

  // Fills as much of `out` as the stream allows; 0 only at the member's end.
  tovik::Result<std::size_t> read(std::span<std::uint8_t> out);

 private:
  struct Stream;
  tovik::Status refill();
  tovik::Result<std::uint8_t> next_byte();
  tovik::Status read_header();
  tovik::Status check_trailer();

  ByteReader source_;
  std::unique_ptr<Stream> stream_;
  std::vector<std::uint8_t> buffer_;
  std::size_t at_ = 0;   // the next unread byte of buffer_
  std::size_t end_ = 0;  // one past the last byte the source placed in buffer_
  bool source_ended_ = false;
  bool header_read_ = false;
  bool member_ended_ = false;
};

}  // namespace tovik_update
