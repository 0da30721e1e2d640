#pragma once

// Names in folders: making folders, moving and removing files. Where
// std::filesystem does a job the same way on every system, callers use it;
// these are the jobs it does differently or not at all. Errors are the
// system's own, without the path.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tovik::platform {

// Makes one folder, whose parent must exist, readable by all and writable by
// its owner (mode 0755 before the umask). A name that is taken, by a folder
// or anything else, fails (Failure::exists).
Status make_folder(const std::filesystem::path& path);

// Removes the file, or the link itself (never what it points at), named
// `path`. Never removes a folder, even an empty one.
Status remove_file(const std::filesystem::path& path);

// Removes the file, the link or the empty folder named `path`, as
// std::filesystem::remove does; a missing name is no error. A folder that
// still holds entries stays and fails with Failure::not_empty, where
// std::filesystem on Windows calls it access denied.
Status remove_name(const std::filesystem::path& path);

// Gives the file `from` the name `to` at once, in place of whatever file `to`
// named: a reader of `to` meets either the old file or the new one.
Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// What stands at a name, the name itself looked at.
enum class NameKind { missing, file, folder, link, other };

// What `path` itself is: a link is a link, never what it leads to. On
// Windows every reparse point (a symbolic link, a junction, a mounted
// volume) counts as a link, whatever else it is. A missing name, or a path
// through a missing folder, is NameKind::missing; other failures are the
// system's.
Result<NameKind> kind_of(const std::filesystem::path& path);

// The entries of `folder` ("." and ".." left out), each as `folder` / name,
// in no set order. Not std::filesystem::directory_iterator: on Windows its C
// runtime lists the current folder instead of one whose path is longer than
// 260 characters.
Result<std::vector<std::filesystem::path>> folder_entries(const std::filesystem::path& folder);

// Removes `path` and, when it is a folder, everything below it. A link, at
// the top or anywhere below, goes as a link: what it leads to is never
// entered. A missing `path` is no error.
Status remove_tree(const std::filesystem::path& path);

// The form in which this system compares the names in one folder: two names
// with one key name one file. On Linux a name is its own key; Windows
// ignores the case of letters, and there the key is upper-cased.
std::string name_key(std::string_view name);

// Whether this system takes `a` and `b` for one name in a folder.
inline bool same_name(std::string_view a, std::string_view b) { return name_key(a) == name_key(b); }

}  // namespace tovik::platform
