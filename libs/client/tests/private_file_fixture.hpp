#pragma once

// A folder of its own for the tests of private files, those that run
// everywhere and those that look at what is Linux's alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/test_support/temp_dir.hpp"
#include "platform/files.hpp"

namespace tovik_client::private_file::private_file_testing {

namespace fs = std::filesystem;

class PrivateFile : public testing::Test {
 protected:
  tovik::test_support::TempDir temp{"tovik-private"};

  void SetUp() override { dir = temp.path(); }

  static std::string read(const fs::path& p) { return tovik::platform::read_capped(p, 1 << 20).value(); }
  static std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::ranges::sort(out);
    return out;
  }

  fs::path dir;
};

}  // namespace tovik_client::private_file::private_file_testing
