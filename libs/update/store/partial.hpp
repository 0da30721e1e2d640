#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "base/error.hpp"
#include "platform/fd.hpp"

namespace tovik_update {

// A store file on its way in, written under "<target>.partial". Its content
// reaches the final name only through commit(), which the caller reaches only
// after verifying it; every other way out removes the temporary, so a store
// file under its final name always holds what its name promises.
class PartialFile {
 public:
  // Any stale temporary is unlinked rather than truncated: it might be a
  // hard link or a symbolic link planted there, and writing through it would
  // change a file outside the store.
  static tovik::Result<PartialFile> create(const std::filesystem::path& target);

  PartialFile(PartialFile&& other) noexcept;
  PartialFile& operator=(PartialFile&&) = delete;
  ~PartialFile();

  tovik::Status write(std::span<const std::uint8_t> bytes);
  // Flushes data and metadata to the disk, so that several files can be
  // flushed at once on other threads before each is committed.
  tovik::Status sync();
  // Flushes data and metadata to the disk (unless sync() did and nothing
  // was written since), closes, and renames over the target. On failure the
  // temporary is removed when this object goes.
  tovik::Status commit();

 private:
  PartialFile(tovik::platform::UniqueFd fd, std::filesystem::path target, std::filesystem::path temporary);

  tovik::platform::UniqueFd fd_;
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  bool committed_ = false;
  std::uint64_t unsynced_ = 0;
  bool synced_ = false;
};

}  // namespace tovik_update
