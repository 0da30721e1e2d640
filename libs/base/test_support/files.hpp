#pragma once

// Test support: files a test lays out before the call under test, and bytes
// to fill them with.
//
//   test_support::put(root / "game/current.json", R"({"build":"b7"})");
//   test_support::put(root / "data/big.pak", test_support::bytes_of('b', 1'500'000));
//
// And whether a file that is only ever written by replacing it (a new file
// renamed over it) has been written since:
//
//   const test_support::SecondName kept(record, temp.path());
//   run_the_pass();
//   EXPECT_TRUE(kept.same_file()) << "the pass wrote the record";

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/files.hpp"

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

// The system's own words for a file that is not there, "{words} (os error
// {code})", as its calls give them for a missing file in `folder`.
inline std::string missing_file_words(const std::filesystem::path& folder) {
  const auto missing =
      platform::read_capped(folder / "no-such-file", 1, platform::Longer::fail, {.cannot_read = ""});
  return missing ? std::string("the file is there") : missing.error().to_string();
}

// Whether `a` and `b` name one file. Compared through a second name of `b`
// that ends as `a` does: on Windows the C runtime makes a file's mode from
// its name's extension (".exe" runs), and the standard library takes two
// names with other modes for two files.
inline bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  static std::atomic<unsigned> count = 0;
  std::error_code ec;
  if (a.extension() == b.extension()) return std::filesystem::equivalent(a, b, ec) && !ec;
  std::filesystem::path beside = a.parent_path() / (".same-file-" + std::to_string(count++));
  beside += a.extension();
  std::filesystem::create_hard_link(b, beside, ec);
  if (ec) return false;
  const bool same = std::filesystem::equivalent(a, beside, ec) && !ec;
  std::filesystem::remove(beside, ec);
  return same;
}

// A second name for a file, kept in a folder of the test on the same disk: it
// goes on naming the file while that is left alone or written in place, and
// stops naming what `path` names once a new file has been renamed over it.
class SecondName {
 public:
  SecondName(std::filesystem::path path, const std::filesystem::path& folder)
      : path_(std::move(path)), name_(folder / ("second-name-" + std::to_string(count_++))) {
    name_ += path_.extension();
    std::error_code ec;
    std::filesystem::create_hard_link(path_, name_, ec);
    if (ec) ADD_FAILURE() << "cannot give " << path_ << " a second name: " << ec.message();
  }
  ~SecondName() {
    std::error_code ignored;
    std::filesystem::remove(name_, ignored);
  }
  SecondName(const SecondName&) = delete;
  SecondName& operator=(const SecondName&) = delete;

  // Whether `path` still names the file it named when this was made.
  bool same_file() const {
    std::error_code ec;
    return std::filesystem::equivalent(path_, name_, ec) && !ec;
  }

 private:
  static inline std::atomic<unsigned> count_ = 0;
  std::filesystem::path path_;
  std::filesystem::path name_;
};

}  // namespace tovik::test_support
