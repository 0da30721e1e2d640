#pragma once

// Test support: a new empty folder of the test's own, so that tests running
// in parallel never share a path.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace tovik::test_support {

class TempDir {
 public:
  // A folder named "{prefix}-XXXXXX" under the system's temporary folder, by
  // its canonical path.
  explicit TempDir(std::string_view prefix = "tovik") {
    std::string t = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(t.data()) == nullptr) std::abort();
    path_ = std::filesystem::canonical(t);
  }
  // Removes the folder and everything in it.
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tovik::test_support
