#include "platform/atomic_file.hpp"

#include <io.h>
#include <windows.h>

#include "platform/fd.hpp"
#include "platform/files.hpp"
#include "platform/system_error.hpp"
#include "platform/win32/paths.hpp"

namespace tovik::platform {

// `access` has no meaning here: a new file takes the access rules of its
// folder, and the launcher's folder is the user's own.
Status write_atomic(const std::filesystem::path& target, std::string_view bytes, Access, Sync sync) {
  const std::filesystem::path temporary = partial_path(target);
  // Created new, so nothing planted there is written through.
  UniqueFd file = TRY(open_file(temporary, Open::fresh));
  TRY_VOID(write_all(file.get(), bytes));
  if (sync == Sync::to_disk) TRY_VOID(platform::sync(file.get()));
  // Closed before the move: a handle still open on the new file would keep
  // other programs from replacing or deleting it by its new name.
  TRY_VOID(file.close());
  // Write-through: the move reaches the disk before the call answers, as
  // the content already has.
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | (sync == Sync::to_disk ? MOVEFILE_WRITE_THROUGH : 0);
  if (!::MoveFileExW(win32::system_path(temporary).c_str(), win32::system_path(target).c_str(), flags))
    return fail(last_error());
  return {};
}

}  // namespace tovik::platform
