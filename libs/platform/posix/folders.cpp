/*
 * Works on names in folders, partly through direct system calls and partly through
 * std::filesystem, whose error_code overloads keep failures from being thrown. Either kind of
 * failure comes back as an Error in the returned Status or Result.
 */
#include "platform/folders.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include "platform/system_error.hpp"

namespace tovik::platform {

Status make_folder(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0755) != 0) return fail(Error::from_errno(errno));
  return {};
}

Result<std::vector<std::filesystem::path>> folder_entries(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  // A failed open or step sets ec and ends the loop, so ec is checked afterwards and a partial
  // list is never returned.
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) out.push_back(it->path());
  if (ec) return fail(system_error(ec));
  return out;
}

Status remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return fail(Error::from_errno(errno));
  return {};
}

Status remove_name(const std::filesystem::path& path) {
  // On POSIX, remove unlinks a file or link and calls rmdir on a folder, which refuses one that
  // still has entries.
  if (std::remove(path.c_str()) != 0 && errno != ENOENT) return fail(Error::from_errno(errno));
  return {};
}

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // rename cannot cross file systems; there it fails and both names stay as they were.
  if (std::rename(from.c_str(), to.c_str()) != 0) return fail(Error::from_errno(errno));
  return {};
}

Result<NameKind> kind_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    // ENOTDIR is a path that runs through a file, such as a/b where a is a regular file, so
    // nothing can stand at that name.
    if (errno == ENOENT || errno == ENOTDIR) return NameKind::missing;
    return fail(Error::from_errno(errno));
  }
  if (S_ISLNK(st.st_mode)) return NameKind::link;
  if (S_ISDIR(st.st_mode)) return NameKind::folder;
  if (S_ISREG(st.st_mode)) return NameKind::file;
  return NameKind::other;
}

// libstdc++ removes a link here as a link, below the top as at it.
Status remove_tree(const std::filesystem::path& path) {
  std::error_code ec;
  // A failure partway leaves what was already removed gone.
  std::filesystem::remove_all(path, ec);
  if (ec) return fail(system_error(ec));
  return {};
}

std::string name_key(std::string_view name) { return std::string(name); }

}  // namespace tovik::platform
