#pragma once

// Test support: a folder of the test's own to write files into atomically,
// and what it holds afterwards.
//
//   class MyAtomicTest : public test_support::AtomicFileFolder {};
//   ASSERT_TRUE(write_atomic(dir / "f.json", "x"));
//   EXPECT_EQ(names(), std::vector<std::string>{"f.json"});

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/test_support/temp_dir.hpp"
#include "platform/files.hpp"

namespace tovik::test_support {

class AtomicFileFolder : public testing::Test {
 protected:
  TempDir temp{"tovik-atomic"};
  std::filesystem::path dir = temp.path();

  static std::string read(const std::filesystem::path& p) {
    return platform::read_capped(p, 1 << 20).value();
  }
  // The names in the folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      out.push_back(e.path().filename().string());
    std::ranges::sort(out);
    return out;
  }
};

}  // namespace tovik::test_support
