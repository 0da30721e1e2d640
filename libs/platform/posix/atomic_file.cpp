#include "platform/atomic_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/fd.hpp"
#include "platform/files.hpp"

namespace tovik::platform {

Status write_atomic(const std::filesystem::path& target, std::string_view bytes, Access access, Sync sync) {
  const std::filesystem::path temporary = partial_path(target);
  const mode_t mode = access == Access::private_ ? 0600 : 0644;
  // Created new, so a secret never inherits the looser mode of a temporary
  // left by an earlier write, and nothing planted there is written through.
  UniqueFd file = TRY(open_file(temporary, Open::fresh, mode));
  TRY_VOID(write_all(file.get(), bytes));
  if (sync == Sync::to_disk && ::fsync(file.get()) != 0) return fail(Error::from_errno(errno));
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(Error::from_errno(errno));
  // Synced, the data is on the disk already and closing cannot lose it;
  // unsynced, nothing was promised past a crash.
  return {};
}

}  // namespace tovik::platform
