/*
 * Creates the missing folders, then hands the content to the platform's atomic write with private
 * access.
 */
#include "client/private_file.hpp"

#include <system_error>

#include "platform/atomic_file.hpp"
#include "platform/system_error.hpp"

namespace tovik_client::private_file {

tovik::Status write_private(const std::filesystem::path& path, std::string_view content) {
  if (path.has_parent_path()) {
    // With an error_code a failed creation comes back as a value to return, not as an exception.
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return tovik::fail(tovik::platform::system_error(ec));
  }
  return tovik::platform::write_atomic(path, content, tovik::platform::Access::private_);
}

}  // namespace tovik_client::private_file
