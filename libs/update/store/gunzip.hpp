#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "update/store/counted.hpp"

namespace tovik_update {

// Decodes one gzip member as it streams in. The member's header is checked,
// and at its end the trailer's CRC-32 and length; after the member the reader
// yields the end of data and asks its source for nothing more, so bytes that
// follow the member are never read as data. A source that ends before the
// member does is an error, never a short file.
class Gunzip {
 public:
  static constexpr std::size_t buffer_size = 32 * 1024;

  explicit Gunzip(ByteReader source);
  Gunzip(Gunzip&&) noexcept;
  Gunzip& operator=(Gunzip&&) noexcept;
  ~Gunzip();

  // Fills as much of `out` as the stream allows; 0 only at the member's end.
  tovik::Result<std::size_t> read(std::span<std::uint8_t> out);

 private:
  struct Stream;
  ByteReader source_;
  std::unique_ptr<Stream> stream_;
  std::vector<std::uint8_t> buffer_;
  bool source_ended_ = false;
  bool member_ended_ = false;
};

}  // namespace tovik_update
