#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "base/utf8.hpp"
#include "platform/fd.hpp"
#include "platform/files_system.hpp"

namespace tovik::platform {
namespace {

Error not_a_file(const std::filesystem::path& path, mode_t mode) {
  const std::string_view what = S_ISFIFO(mode)   ? "a pipe"
                                : S_ISSOCK(mode) ? "a socket"
                                : S_ISDIR(mode)  ? "a folder"
                                                 : "a device";
  return Error::io(ENXIO, fmt::format("{} is {}, not a file", path.string(), what));
}

}  // namespace

const int system::too_long_code = EFBIG;
const int system::not_text_code = EILSEQ;

Result<std::string> system::read_front(const std::filesystem::path& path, std::size_t want) {
  // Non-blocking, so that a pipe put in a file's place cannot hold the
  // reader up: with no writer it reads as empty, with one it fails.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file) return fail(Error::from_errno(errno));
  constexpr std::size_t chunk_bytes = 64 * 1024;
  std::string out;
  while (out.size() < want) {
    const std::size_t old = out.size();
    const std::size_t ask = std::min(chunk_bytes, want - old);
    ssize_t n = 0;
    int error = 0;
    // Only the read fills the new room: many callers read files of a few
    // bytes under a cap far larger, and zeroing the whole chunk first would
    // cost more than the read itself.
    out.resize_and_overwrite(old + ask, [&](char* data, std::size_t) {
      n = retry_on_interrupt([&] { return ::read(file.get(), data + old, ask); });
      if (n < 0) error = errno;
      return n < 0 ? old : old + static_cast<std::size_t>(n);
    });
    if (n < 0) return fail(Error::from_errno(error));
    if (n == 0) break;
  }
  return out;
}

Result<UniqueFd> open_file(const std::filesystem::path& path, Open how, unsigned mode) {
  int flags = O_CLOEXEC | O_NONBLOCK;
  switch (how) {
    case Open::read:
      flags |= O_RDONLY;
      break;
    case Open::update:
      flags |= O_RDWR;
      break;
    case Open::write:
    case Open::truncate:
      flags |= O_WRONLY | O_CREAT;
      break;
    case Open::append:
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      break;
    case Open::fresh:
      flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
      break;
  }
  const auto open = [&] {
    return retry_on_interrupt([&] { return ::open(path.c_str(), flags, static_cast<mode_t>(mode)); });
  };
  UniqueFd file(open());
  if (!file && how == Open::fresh && errno == EEXIST) {
    // Unlinked, not emptied: a stale temporary may be a link, or a hard
    // link to a file that must not change. Only once the name is taken:
    // an unlink locks the folder as a create does, and many temporaries
    // made at once in one folder would queue twice on it.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(Error::from_errno(errno));
    file.reset(open());
  }
  if (!file) {
    const int error = errno;
    // A pipe without a reader and a socket refuse a writer with ENXIO; the
    // system's words for that would not say what is in the way.
    struct stat info {};
    if (error == ENXIO && ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      return fail(not_a_file(path, info.st_mode));
    }
    return fail(Error::from_errno(error));
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return fail(Error::from_errno(errno));
  if (!S_ISREG(info.st_mode)) return fail(not_a_file(path, info.st_mode));
  // The flag means nothing to a file, but a program that inherits the
  // descriptor (an error file) should see a plain one.
  const int status = ::fcntl(file.get(), F_GETFL);
  if (status < 0 || ::fcntl(file.get(), F_SETFL, status & ~O_NONBLOCK) != 0)
    return fail(Error::from_errno(errno));
  if (how == Open::truncate && ::ftruncate(file.get(), 0) != 0) return fail(Error::from_errno(errno));
  return file;
}

}  // namespace tovik::platform
