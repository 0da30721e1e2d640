#include "testbed/remote/remote.hpp"

namespace tovik::testbed::remote {

// The host and its callers share one file system and one way of naming it.
Result<std::string> host_path(const std::filesystem::path& path) { return path.string(); }

Result<std::filesystem::path> local_path(const std::string& host_path) {
  return std::filesystem::path(host_path);
}

}  // namespace tovik::testbed::remote
