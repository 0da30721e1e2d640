#include "launcher/install/lay_out.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <vector>

#include "base/sha256.hpp"
#include "platform/fd.hpp"
#include "update/store/store.hpp"

namespace tovik_launcher::install {
namespace {

namespace fs = std::filesystem;
using tovik::platform::UniqueFd;
using tovik::platform::retry_on_interrupt;

tovik::Error errno_error() { return tovik::Error::from_errno(errno); }

tovik::Error error_of(const std::error_code& ec) { return tovik::Error::from_errno(ec.value()); }

// Opens a regular file for reading without following it into a FIFO or a
// device that would block or never end.
tovik::Result<UniqueFd> open_regular(const fs::path& path) {
  UniqueFd fd(retry_on_interrupt([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); }));
  if (!fd) return tovik::fail(errno_error());
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return tovik::fail(errno_error());
  if (!S_ISREG(info.st_mode)) return tovik::fail(tovik::Error::from_errno(EINVAL));
  return fd;
}

tovik::Result<std::size_t> read_some(int fd, std::span<std::uint8_t> buffer) {
  const ssize_t n = retry_on_interrupt([&] { return ::read(fd, buffer.data(), buffer.size()); });
  if (n < 0) return tovik::fail(errno_error());
  return static_cast<std::size_t>(n);
}

// The copy goes to a name no manifest path can have (plain names never begin
// with '.'), so it never meets another laid-out file, and it is created
// fresh: writing through an existing destination could change the store file
// it is linked to. Mode 0755: laid-out programs must stay executable.
tovik::Status copy_beside(const fs::path& source, const fs::path& destination) {
  UniqueFd in = TRY(open_regular(source));
  const fs::path temporary = destination.parent_path() / ("." + destination.filename().string() + ".partial");
  ::unlink(temporary.c_str());
  UniqueFd out(retry_on_interrupt([&] {
    return ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755);
  }));
  if (!out) return tovik::fail(errno_error());
  auto copied = [&]() -> tovik::Status {
    std::vector<std::uint8_t> buffer(tovik_update::copy_chunk_bytes);
    while (const std::size_t n = TRY(read_some(in.get(), buffer))) {
      TRY_VOID(tovik::platform::write_all(
          out.get(), std::string_view(reinterpret_cast<const char*>(buffer.data()), n)));
    }
    if (::fsync(out.get()) != 0) return tovik::fail(errno_error());
    TRY_VOID(out.close());
    if (::rename(temporary.c_str(), destination.c_str()) != 0) return tovik::fail(errno_error());
    return {};
  }();
  if (!copied) ::unlink(temporary.c_str());
  return copied;
}

}  // namespace

bool holds(const fs::path& path, const tovik_update::Entry& entry) {
  auto fd = open_regular(path);
  if (!fd) return false;
  struct stat info {};
  if (::fstat(fd->get(), &info) != 0) return false;
  if (static_cast<std::uint64_t>(info.st_size) != entry.size) return false;
  tovik::Sha256 hash;
  std::vector<std::uint8_t> buffer(tovik_update::copy_chunk_bytes);
  // One byte past the size tells a file that grew since fstat.
  std::uint64_t left = entry.size + 1;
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
  if (!ec) return {};
  return copy_beside(source, destination);
}

tovik::Status lay_out(const fs::path& store_root, const fs::path& builds, const tovik_update::Manifest& manifest) {
  const fs::path target = builds / manifest.build;
  const fs::path temporary = builds / (manifest.build + std::string(laying_out_suffix));
  std::error_code ec;
  fs::remove_all(temporary, ec);
  if (ec) return tovik::fail(error_of(ec));
  for (const tovik_update::Entry& entry : manifest.files) {
    const fs::path destination = temporary / fs::path(entry.path);
    fs::create_directories(destination.parent_path(), ec);
    if (ec) return tovik::fail(error_of(ec));
    auto placed = place(tovik_update::stored(store_root, entry.sha256), destination);
    if (!placed) return tovik::fail(std::move(placed).error().context("cannot lay out " + entry.path));
  }
  fs::remove_all(target, ec);
  if (ec) return tovik::fail(error_of(ec));
  fs::rename(temporary, target, ec);
  if (ec) return tovik::fail(error_of(ec));
  return {};
}

}  // namespace tovik_launcher::install
