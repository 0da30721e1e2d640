#pragma once

// Test support: files a test lays out before the call under test, and bytes
// to fill them with.
//
//   test_support::put(root / "game/current.json", R"({"build":"b7"})");
//   test_support::put(root / "data/big.pak", test_support::bytes_of('b', 1'500'000));

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace tovik::test_support {

// Writes `bytes` as the whole of the file at `path`, creating the folders on
// the way; a file that cannot be written fails the test.
inline void put(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  ASSERT_FALSE(ec) << "cannot make the folder of " << path << ": " << ec.message();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  ASSERT_TRUE(out) << "cannot write " << path;
}

// `size` bytes that depend on `seed` and that gzip barely shrinks, so that
// packed sizes stay near the real ones and two seeds never give equal files.
inline std::string bytes_of(char seed, std::size_t size) {
  std::string out(size, '\0');
  std::uint32_t x = static_cast<unsigned char>(seed) * 2654435761u + 1;
  for (char& c : out) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

}  // namespace tovik::test_support
