#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "base/error.hpp"

namespace tovik_update {

// A byte reader: fills the front of the buffer and says how many bytes it
// placed there; 0 means the end of data.
using ByteReader = std::function<tovik::Result<std::size_t>(std::span<std::uint8_t>)>;

// Called with the running number of compressed bytes received for one file.
using Progress = std::function<void(std::uint64_t)>;

// Counts the compressed body of one store-file download and reports it.
//
// `progress` is called synchronously from inside read(): whenever the count
// has grown by 1 MiB since the last call, and whenever a read yields no bytes
// (the end of the body, or of the cap). It is never called on a read error,
// the counts never decrease, and the same count may come twice.
//
// There is no final call owed at the end of a file: the gzip decoder stops
// asking for bytes once its member has ended, so the read that would yield
// no bytes may never happen, and a file under 1 MiB may report nothing at all.
// Callers keep their own running totals and must not wait for a call with the
// full count.
struct Counted {
  static constexpr std::uint64_t step = 1u << 20;

  ByteReader inner;
  std::uint64_t left = 0;  // what the compressed cap still allows from `inner`
  Progress progress;
  std::uint64_t count = 0;
  std::uint64_t reported = 0;

  tovik::Result<std::size_t> read(std::span<std::uint8_t> buffer);
};

}  // namespace tovik_update
