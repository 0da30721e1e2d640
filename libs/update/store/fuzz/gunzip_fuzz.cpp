// Decodes arbitrary bytes as a store file's gzip body with every decoder of
// this build, in reads of a size the input picks. Beyond the sanitizers'
// checks: no decoder yields more than the cap it is given, and two decoders
// that both accept a body agree on its bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "update/store/gunzip.hpp"

namespace {

constexpr std::size_t max_output_bytes = 4 << 20;

std::optional<std::string> decode(tovik_update::Inflater inflater, std::span<const std::uint8_t> body,
                                  std::size_t step) {
  std::size_t at = 0;
  tovik_update::Gunzip g(
      [&](std::span<std::uint8_t> out) -> tovik::Result<std::size_t> {
        const std::size_t n = std::min({out.size(), step, body.size() - at});
        std::copy_n(body.data() + at, n, out.data());
        at += n;
        return n;
      },
      inflater);
  std::string all;
  std::vector<std::uint8_t> buffer(64 * 1024);
  while (all.size() < max_output_bytes) {
    auto n = g.read(buffer);
    if (!n) return std::nullopt;
    if (*n > buffer.size()) std::abort();
    if (*n == 0) return all;
    all.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t step = 1 + data[0] % 64;
  const std::span<const std::uint8_t> body(data + 1, size - 1);
  std::optional<std::string> first;
  bool have_first = false;
  for (tovik_update::Inflater inflater : {tovik_update::Inflater::zlib, tovik_update::Inflater::isal}) {
    if (!tovik_update::Gunzip::available(inflater)) continue;
    std::optional<std::string> got = decode(inflater, body, step);
    if (have_first && first && got && *first != *got) std::abort();
    if (!have_first) {
      first = std::move(got);
      have_first = true;
    }
  }
  return 0;
}
