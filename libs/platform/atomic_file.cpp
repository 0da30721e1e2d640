#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/fd.hpp"

namespace tovik::platform {

std::filesystem::path partial_path(const std::filesystem::path& target) {
  std::filesystem::path temporary = target;
  temporary.replace_extension("partial");
  return temporary;
}

Status write_atomic(const std::filesystem::path& target, std::string_view bytes, Access access, Sync sync) {
  const std::filesystem::path temporary = partial_path(target);
  const mode_t mode = access == Access::private_ ? 0600 : 0644;
  UniqueFd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (!file) return fail(Error::from_errno(errno));
  // A temporary left by an earlier write keeps its own mode through
  // O_CREAT; a secret must not inherit a looser one.
  if (access == Access::private_ && ::fchmod(file.get(), 0600) != 0) return fail(Error::from_errno(errno));
  TRY_VOID(write_all(file.get(), bytes));
  if (sync == Sync::to_disk && ::fsync(file.get()) != 0) return fail(Error::from_errno(errno));
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(Error::from_errno(errno));
  // Synced, the data is on the disk already and closing cannot lose it;
  // unsynced, nothing was promised past a crash.
  return {};
}

}  // namespace tovik::platform
