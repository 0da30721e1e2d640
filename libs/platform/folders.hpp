#pragma once

// Names in folders: making folders, moving and removing files. Where
// std::filesystem does a job the same way on every system, callers use it;
// these are the jobs it does differently or not at all. Errors are the
// system's own, without the path.

#include <filesystem>

#include "base/error.hpp"

namespace tovik::platform {

// Makes one folder, whose parent must exist, readable by all and writable by
// its owner (mode 0755 before the umask). A name that is taken, by a folder
// or anything else, fails (Failure::exists).
Status make_folder(const std::filesystem::path& path);

// Removes the file, or the link itself (never what it points at), named
// `path`. Never removes a folder, even an empty one.
Status remove_file(const std::filesystem::path& path);

// Gives the file `from` the name `to` at once, in place of whatever file `to`
// named: a reader of `to` meets either the old file or the new one.
Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tovik::platform
