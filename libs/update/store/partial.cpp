#include "update/store/partial.hpp"

#include <utility>

#include "platform/files.hpp"
#include "platform/folders.hpp"

namespace tovik_update {
namespace {

// Writing back every few MiB while the file streams in keeps the final sync
// short and lets the disk work while the next bytes are decoded and hashed.
constexpr std::uint64_t writeback_step_bytes = 8u << 20;

}  // namespace

PartialFile::PartialFile(tovik::platform::UniqueFd fd, std::filesystem::path target,
                         std::filesystem::path temporary)
    : fd_(std::move(fd)), target_(std::move(target)), temporary_(std::move(temporary)) {}

PartialFile::PartialFile(PartialFile&& other) noexcept
    : fd_(std::move(other.fd_)),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      committed_(std::exchange(other.committed_, true)),
      unsynced_(other.unsynced_),
      synced_(other.synced_) {}

PartialFile::~PartialFile() {
  fd_.reset();
  if (!committed_) (void)tovik::platform::remove_file(temporary_);
}

tovik::Result<PartialFile> PartialFile::create(const std::filesystem::path& target) {
  std::filesystem::path temporary = target;
  temporary += ".partial";
  // Laid-out build files are hard links to store files, and a game file must
  // be able to run: store files carry the execute bit.
  tovik::platform::UniqueFd fd =
      TRY(tovik::platform::open_file(temporary, tovik::platform::Open::fresh, 0755));
  return PartialFile(std::move(fd), target, std::move(temporary));
}

tovik::Status PartialFile::write(std::span<const std::uint8_t> bytes) {
  TRY_VOID(tovik::platform::write_all(
      fd_.get(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  unsynced_ += bytes.size();
  synced_ = false;
  if (unsynced_ >= writeback_step_bytes) {
    // Only starts the write-back; commit() still waits for all of it.
    tovik::platform::start_writeback(fd_.get());
    unsynced_ = 0;
  }
  return {};
}

tovik::Status PartialFile::sync() {
  TRY_VOID(tovik::platform::sync(fd_.get()));
  synced_ = true;
  return {};
}

tovik::Status PartialFile::commit() {
  if (!synced_) TRY_VOID(sync());
  TRY_VOID(fd_.close());
  TRY_VOID(tovik::platform::replace_file(temporary_, target_));
  committed_ = true;
  return {};
}

}  // namespace tovik_update
