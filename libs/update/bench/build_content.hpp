#pragma once

// What the download benchmarks serve: game-like file contents and the sizes
// of a build's files, the same in every benchmark so that their figures can
// be set side by side.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace tovik_update::bench {

// Game-like content: blocks of incompressible bytes, of low-entropy bytes
// and repeats of recent blocks, so that deflate has literals and matches.
inline std::string content(std::uint64_t size, std::uint64_t seed) {
  std::string out(size, '\0');
  std::uint64_t x = seed * 0x9e3779b97f4a7c15ull + 1;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  constexpr std::size_t block = 4096;
  for (std::size_t at = 0; at < size; at += block) {
    const std::size_t n = std::min<std::size_t>(block, size - at);
    const std::uint64_t kind = next() % 10;
    if (kind >= 6 && at >= 8 * block) {
      const std::size_t back = (1 + next() % 8) * block;
      std::copy_n(out.data() + at - back, n, out.data() + at);
      out[at + next() % n] = static_cast<char>(next());
      continue;
    }
    const std::uint64_t mask = kind >= 3 ? 0x1f1f1f1f1f1f1f1full : ~0ull;
    for (std::size_t i = 0; i < n; i += 8) {
      const std::uint64_t v = next() & mask;
      std::memcpy(out.data() + at + i, &v, std::min<std::size_t>(8, n - i));
    }
  }
  return out;
}

// Sizes that sum to `total`: most files small to middling, a few large ones,
// and one that takes a quarter of the build, so peak memory is measured
// against a file far larger than any buffer.
inline std::vector<std::uint64_t> sizes_of(std::size_t files, std::uint64_t total) {
  std::vector<std::uint64_t> sizes(files);
  std::uint64_t x = 12345;
  std::uint64_t sum = 0;
  const std::uint64_t small_budget = total / 2;
  for (std::size_t i = 0; i + 5 < files; ++i) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    // Log-uniform-ish from 1 KiB to about 1 MiB.
    sizes[i] = 1024ull << ((x >> 33) % 11);
    sizes[i] += (x >> 13) % sizes[i];
    sum += sizes[i];
  }
  // Scale the small ones to half the build.
  for (std::size_t i = 0; i + 5 < files; ++i) sizes[i] = sizes[i] * small_budget / sum;
  sum = 0;
  for (std::size_t i = 0; i + 5 < files; ++i) sum += sizes[i];
  const std::uint64_t rest = total - sum;
  const std::uint64_t big = rest / 2;
  for (std::size_t i = files - 5; i + 1 < files; ++i) sizes[i] = (rest - big) / 4;
  sizes[files - 1] = total - sum - 4 * ((rest - big) / 4);
  return sizes;
}

// The peak resident memory of this process image, in KiB; nothing when the
// system does not say. getrusage would count the spawning parent's memory
// too: a child made by posix_spawn shares the parent's address space until
// exec, and the kernel keeps that high-water mark in the child's maximum.
inline std::optional<long> peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmHWM:" && status >> value) return value;
    status.ignore(1 << 10, '\n');
  }
  return std::nullopt;
}

}  // namespace tovik_update::bench
