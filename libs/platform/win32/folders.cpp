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

namespace {

// Whether another program holds `name` open without letting it be deleted:
// then it cannot be replaced either.
bool held_elsewhere(const std::wstring& name) {
  const HANDLE file =
      ::CreateFileW(name.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    ::CloseHandle(file);
    return false;
  }
  return ::GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  const std::wstring target = win32::system_path(to);
  if (::MoveFileExW(win32::system_path(from).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
  const DWORD code = ::GetLastError();
  // The system refuses a target that another program holds open as access
  // denied, which would send the player to the antivirus settings; it is
  // the file in use, which passes when that program lets go.
  if (code == ERROR_ACCESS_DENIED && held_elsewhere(target))
    return fail(system_error(ERROR_SHARING_VIOLATION));
  return fail(system_error(static_cast<int>(code)));
}

}  // namespace tovik::platform
