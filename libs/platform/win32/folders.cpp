#include "platform/folders.hpp"

#include <windows.h>

#include "platform/system_error.hpp"
#include "platform/win32/paths.hpp"

namespace tovik::platform {

// The folder takes the access rules of its parent; there is no mode to give.
Status make_folder(const std::filesystem::path& path) {
  if (!::CreateDirectoryW(win32::system_path(path).c_str(), nullptr)) return fail(last_error());
  return {};
}

Status remove_file(const std::filesystem::path& path) {
  const std::wstring name = win32::system_path(path);
  // A link to a folder is itself a folder entry, which only RemoveDirectoryW
  // takes away; it removes the link, never what it points at. A real folder
  // is refused, as unlink refuses one.
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  constexpr DWORD folder_link = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & folder_link) == folder_link) {
    if (!::RemoveDirectoryW(name.c_str())) return fail(last_error());
    return {};
  }
  if (!::DeleteFileW(name.c_str())) return fail(last_error());
  return {};
}

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!::MoveFileExW(win32::system_path(from).c_str(), win32::system_path(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING))
    return fail(last_error());
  return {};
}

}  // namespace tovik::platform
