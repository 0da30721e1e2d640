#include "platform/folders.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tovik::platform {

Status make_folder(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0755) != 0) return fail(Error::from_errno(errno));
  return {};
}

Status remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return fail(Error::from_errno(errno));
  return {};
}

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return fail(Error::from_errno(errno));
  return {};
}

}  // namespace tovik::platform
