#include "platform/folders.hpp"

#include <windows.h>

#include <climits>
#include <vector>

#include "platform/system_error.hpp"
#include "platform/win32/paths.hpp"
#include "platform/win32/utf16.hpp"

namespace tovik::platform {
namespace {

// A folder's entries, "." and ".." left out.
Result<std::vector<std::wstring>> entries(const std::filesystem::path& folder) {
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW(win32::system_path(folder / L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return fail(last_error());
  std::vector<std::wstring> names;
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.emplace_back(name);
  } while (::FindNextFileW(search, &found));
  const DWORD code = ::GetLastError();
  ::FindClose(search);
  if (code != ERROR_NO_MORE_FILES) return fail(system_error(static_cast<int>(code)));
  return names;
}

}  // namespace

Result<std::vector<std::filesystem::path>> folder_entries(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  for (const std::wstring& name : TRY(entries(folder))) out.push_back(folder / name);
  return out;
}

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

Status remove_name(const std::filesystem::path& path) {
  const std::wstring name = win32::system_path(path);
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  // A folder, or a link to one, goes only through RemoveDirectoryW, which
  // also says why a folder stays; DeleteFileW calls every folder access
  // denied.
  const bool removed = attributes == INVALID_FILE_ATTRIBUTES          ? false
                       : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ::RemoveDirectoryW(name.c_str()) != 0
                                                                      : ::DeleteFileW(name.c_str()) != 0;
  if (removed) return {};
  const DWORD code = ::GetLastError();
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
  return fail(system_error(static_cast<int>(code)));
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

// The attributes of the name itself: GetFileAttributesW does not follow a
// reparse point, and std::filesystem here reports a junction as the folder it
// leads to.
Result<NameKind> kind_of(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(win32::system_path(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return NameKind::missing;
    return fail(system_error(static_cast<int>(code)));
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return NameKind::link;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return NameKind::folder;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return NameKind::other;
  return NameKind::file;
}

// Not std::filesystem::remove_all: here it takes a junction for a folder and
// empties the folder it leads to before removing it.
Status remove_tree(const std::filesystem::path& path) {
  switch (TRY(kind_of(path))) {
    case NameKind::missing:
      return {};
    case NameKind::folder:
      for (const std::wstring& name : TRY(entries(path))) TRY_VOID(remove_tree(path / name));
      if (!::RemoveDirectoryW(win32::system_path(path).c_str())) return fail(last_error());
      return {};
    case NameKind::file:
    case NameKind::link:
    case NameKind::other:
      return remove_file(path);
  }
  return {};
}

// Upper-cased one UTF-16 unit for one, in the invariant locale, as the file
// system folds names; text that is not UTF-8 is its own key.
std::string name_key(std::string_view name) {
  const auto wide = win32::to_utf16(name);
  if (!wide || wide->empty() || wide->size() > INT_MAX) return std::string(name);
  const int size = static_cast<int>(wide->size());
  std::wstring upper(wide->size(), L'\0');
  if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide->c_str(), size, upper.data(), size,
                      nullptr, nullptr, 0) != size)
    return std::string(name);
  return win32::to_utf8(upper);
}

}  // namespace tovik::platform
