/*
 * Hands the replacement to the platform's atomic write and returns its status unchanged.
 */
#include "update/store/file.hpp"

#include "platform/atomic_file.hpp"

namespace tovik_update {

tovik::Status write_file(const std::filesystem::path& path, std::string_view bytes) {
  return tovik::platform::write_atomic(path, bytes);
}

}  // namespace tovik_update
