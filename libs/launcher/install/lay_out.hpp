#pragma once

// Build folders made from the content-addressed store, and the check of one
// file against its manifest entry, which fetch, repair and the world-editor
// install share.
//
//   TRY(install::lay_out(folder.game(), folder.builds(), manifest));
//   if (!install::holds(build / entry.path, entry)) ...  // damaged or missing

#include <filesystem>

#include "base/error.hpp"
#include "update/store/entry.hpp"
#include "update/store/manifest.hpp"

namespace tovik_launcher::install {

// The suffix of a build folder while it is being laid out.
inline constexpr std::string_view laying_out_suffix = ".partial";

// True when the file at `path` is exactly `entry`: its size, then its
// SHA-256. False for everything else, a read error included; a file of
// another length is not hashed.
bool holds(const std::filesystem::path& path, const tovik_update::Entry& entry);

// Builds <builds>/<build> from <store root>/store: every entry a hard link to
// its store file (a copy where no link can be made), made under
// <builds>/<build>.partial and renamed into place, replacing a folder of
// that name whole.
tovik::Status lay_out(const std::filesystem::path& store_root, const std::filesystem::path& builds,
                      const tovik_update::Manifest& manifest);

// Makes each folder of `relative` below `base` that is missing, never
// stepping through a link: anything but a folder on the way fails with
// "{path} is not a folder", so nothing is ever written outside `base`.
tovik::Status make_folders(const std::filesystem::path& base, const std::filesystem::path& relative);

// Makes `destination` (which must not exist) the store file `source`: a hard
// link, or else a copy written beside it and renamed into place. The copy's
// system error comes back bare.
tovik::Status place(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace tovik_launcher::install
