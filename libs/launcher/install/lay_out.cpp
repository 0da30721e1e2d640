/*
 * Makes a build folder out of store files and checks single files against their manifest entries.
 * lay_out builds the whole tree under a .partial name, asking make_folders for each file's folders
 * and place for the file itself, and renames it last, so the build's own name stands for a
 * finished tree. place links, or falls back to copy_beside, which does the same for one file:
 * write a temporary, then rename. holds stands apart and only reads.
 */
#include "launcher/install/lay_out.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <span>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/sha256.hpp"
#include "platform/fd.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/narrow_path.hpp"
#include "platform/system_error.hpp"
#include "update/store/store.hpp"

namespace tovik_launcher::install {
namespace {

namespace fs = std::filesystem;
using tovik::platform::system_error;
using tovik::platform::UniqueFd;

tovik::Result<std::size_t> read_some(int fd, std::span<std::uint8_t> buffer) {
  return tovik::platform::read_some(fd, std::as_writable_bytes(buffer));
}

// The copy goes to a name no manifest path can have (plain names never begin
// with '.'), so it never meets another laid-out file, and it is created
// fresh: writing through an existing destination could change the store file
// it is linked to. Mode 0755: laid-out programs must stay executable.
tovik::Status copy_beside(const fs::path& source, const fs::path& destination) {
  UniqueFd in = TRY(tovik::platform::open_file(source, tovik::platform::Open::read));
  fs::path name = ".";
  name += destination.filename();
  name += ".partial";
  const fs::path temporary = destination.parent_path() / name;
  UniqueFd out = TRY(tovik::platform::open_file(temporary, tovik::platform::Open::fresh, 0755));
  // Every failure after the temporary exists ends in this one status, so a single removal below
  // covers them all and the first error is the one returned.
  auto copied = [&]() -> tovik::Status {
    std::vector<std::uint8_t> buffer(tovik_update::copy_chunk_bytes);
    while (const std::size_t n = TRY(read_some(in.get(), buffer))) {
      TRY_VOID(tovik::platform::write_all(out.get(),
                                          std::string_view(reinterpret_cast<const char*>(buffer.data()), n)));
    }
    // Synced and closed before the rename, so the final name is not given to bytes that a late
    // write error could still spoil.
    TRY_VOID(tovik::platform::sync(out.get()));
    TRY_VOID(out.close());
    return tovik::platform::replace_file(temporary, destination);
  }();
  if (!copied) (void)tovik::platform::remove_file(temporary);
  return copied;
}

}  // namespace

tovik::Status make_folders(const fs::path& base, const fs::path& relative) {
  fs::path folder = base;
  // From the top down: "data/maps" checks base/data, then base/data/maps. An empty `relative`, as
  // for a file at the top of a build, makes nothing.
  for (const fs::path& part : relative) {
    folder /= part;
    // Not followed: a link in a folder's place (a junction too) would lead
    // the files wherever it points.
    const tovik::platform::NameKind kind = TRY(tovik::platform::kind_of(folder));
    if (kind == tovik::platform::NameKind::folder) continue;
    if (kind != tovik::platform::NameKind::missing) {
      return tovik::fail(
          tovik::Error::io(ENOTDIR, fmt::format("{} is not a folder", tovik::platform::shown_path(folder))));
    }
    TRY_VOID(tovik::platform::make_folder(folder));
  }
  return {};
}

bool holds(const fs::path& path, const tovik_update::Entry& entry) {
  auto fd = tovik::platform::open_file(path, tovik::platform::Open::read);
  if (!fd) return false;
  const auto size = tovik::platform::file_size(fd->get());
  if (!size || *size != entry.size) return false;
  tovik::Sha256 hash;
  std::vector<std::uint8_t> buffer(tovik_update::copy_chunk_bytes);
  // One byte past the size tells a file that grew since it was sized.
  std::uint64_t left = entry.size + 1;
  // With 10 bytes expected, `left` starts at 11. A file of 10 ends at a read of 0 with 1 left; one
  // grown to 11 brings it to 0 and is refused; one that shrank stops early and fails on its hash.
  while (left > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    auto n = read_some(fd->get(), std::span(buffer).first(want));
    if (!n) return false;
    if (*n == 0) break;
    hash.update(std::span<const std::uint8_t>(buffer.data(), *n));
    left -= *n;
  }
  if (left == 0) return false;
  return tovik::to_hex(hash.finish()) == entry.sha256;
}

tovik::Status place(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  fs::create_hard_link(source, destination, ec);
  // Any link error leads to the copy, an existing destination among them, which the copy's rename
  // then replaces.
  if (!ec) return {};
  return copy_beside(source, destination);
}

tovik::Status lay_out(const fs::path& store_root, const fs::path& builds,
                      const tovik_update::Manifest& manifest) {
  const fs::path target = builds / manifest.build;
  const fs::path temporary = builds / (manifest.build + std::string(laying_out_suffix));
  // What an interrupted call left would otherwise mix with this build's files.
  TRY_VOID(tovik::platform::remove_tree(temporary));
  std::error_code ec;
  fs::create_directories(temporary, ec);
  if (ec) return tovik::fail(system_error(ec));
  for (const tovik_update::Entry& entry : manifest.files) {
    const fs::path relative = tovik::platform::path_from_text(entry.path);
    TRY_VOID(make_folders(temporary, relative.parent_path()));
    const fs::path destination = temporary / relative;
    auto placed = place(tovik_update::stored(store_root, entry.sha256), destination);
    if (!placed) return tovik::fail(std::move(placed).error().context("cannot lay out " + entry.path));
  }
  // The old folder goes only once the new one is complete, and has to go, since a folder cannot be
  // renamed onto one that holds files. A stop between the two steps leaves just the .partial tree,
  // which the next call clears.
  TRY_VOID(tovik::platform::remove_tree(target));
  fs::rename(temporary, target, ec);
  if (ec) return tovik::fail(system_error(ec));
  return {};
}

}  // namespace tovik_launcher::install
