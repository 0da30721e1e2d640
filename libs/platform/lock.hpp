#pragma once

// An exclusive lock on a file that is taken without waiting and held until
// the FileLock is dropped. It is flock's: the lock belongs to the open file,
// so a second open of the same file fails to take it whether it comes from
// another thread of this process or from another process. (fcntl record
// locks belong to the whole process and would let two threads both hold it.)
//
// The file is opened for writing, created empty when missing (mode 0644
// before the umask), never truncated, never written, and close-on-exec, so a
// program started while the lock is held does not inherit it and cannot keep
// it after this process lets go.
//
//   std::optional<platform::FileLock> lock = TRY(platform::try_lock_file(path));
//   if (!lock) return fail("someone else holds it");
//   ...   // work under the lock
//   // the lock goes with `lock`
//
// Errors are the system's own, without the path, for the caller to word: a
// failure to open the file, or a lock error other than "held elsewhere". A
// pipe, a device or a socket in the file's place is refused at once, in
// open_file's words, which name the path.

#include <filesystem>
#include <optional>

#include "base/error.hpp"
#include "platform/fd.hpp"

namespace tovik::platform {

class FileLock {
 public:
  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) noexcept = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // The open locked file, for checks; closing it is the FileLock's job.
  int descriptor() const { return file_.get(); }

 private:
  friend Result<std::optional<FileLock>> try_lock_file(const std::filesystem::path& path);
  explicit FileLock(UniqueFd file) : file_(std::move(file)) {}

  UniqueFd file_;
};

// The lock on `path`; nothing when another open file holds it; an error when
// the file cannot be opened or the system refuses the lock for another
// reason.
Result<std::optional<FileLock>> try_lock_file(const std::filesystem::path& path);

}  // namespace tovik::platform
