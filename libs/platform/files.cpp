#include "platform/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "base/utf8.hpp"
#include "platform/fd.hpp"

namespace tovik::platform {
namespace {

// At most `want` bytes from the front of the file; the error is the system's
// own, without the path.
Result<std::string> read_front(const std::filesystem::path& path, std::size_t want) {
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

std::string worded(std::string_view words, const std::filesystem::path& path, std::size_t max_bytes) {
  return fmt::format(fmt::runtime(words), fmt::arg("path", path.string()), fmt::arg("max", max_bytes));
}

}  // namespace

Result<std::string> read_capped(const std::filesystem::path& path, std::size_t max_bytes, Longer longer,
                                const ReadWords& words) {
  // One byte past the cap tells a file of exactly max_bytes from a longer one.
  const std::size_t want =
      longer == Longer::cut ? max_bytes : std::min(max_bytes, std::numeric_limits<std::size_t>::max() - 1) + 1;
  auto out = read_front(path, want);
  if (!out) {
    if (words.cannot_read.empty()) return out;
    return fail(std::move(out).error().context(worded(words.cannot_read, path, max_bytes)));
  }
  if (out->size() > max_bytes) return fail(Error::io(EFBIG, worded(words.too_long, path, max_bytes)));
  return out;
}

Result<std::string> read_text(const std::filesystem::path& path, std::size_t max_bytes, Longer longer) {
  std::string text = TRY(read_capped(path, max_bytes, longer));
  if (!utf8::valid(text)) return fail(Error::io(EILSEQ, fmt::format("{} is not UTF-8 text", path.string())));
  return text;
}

Status write_plain(const std::filesystem::path& path, std::string_view bytes) {
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!file) return fail(Error::from_errno(errno));
  TRY_VOID(write_all(file.get(), bytes));
  return file.close();
}

}  // namespace tovik::platform
