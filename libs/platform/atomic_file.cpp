/*
 * Derives the temporary's name from the target alone: a.json and a.txt share a.partial.
 */
#include "platform/atomic_file.hpp"

namespace tovik::platform {

std::filesystem::path partial_path(const std::filesystem::path& target) {
  std::filesystem::path temporary = target;
  temporary.replace_extension("partial");
  return temporary;
}

}  // namespace tovik::platform
