/*
 * Reads and writes small files whole, and turns clock readings and file names into the numbers
 * that order crash reports. The listing passes names through report_number, which hands the middle
 * part to decimal_u64, and sorts by the result. No state is kept between calls, and put gives a
 * file its final name only once the bytes are written and the temporary is closed.
 */
#include "update/crash/files.hpp"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <utility>

#include "base/decimal.hpp"
#include "base/utf8.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/narrow_path.hpp"
#include "platform/system_error.hpp"

namespace tovik_update::crash {

namespace fs = std::filesystem;
using tovik::Error;
using tovik::fail;

tovik::Result<std::string> read_small(const fs::path& path, std::uint64_t limit) {
  // Where size_t has 32 bits, a bare cast would turn a limit of 4294967301 into 5, so the limit is
  // clamped first.
  const auto max_bytes = static_cast<std::size_t>(std::min<std::uint64_t>(limit, SIZE_MAX));
  // The crash folder's callers want the system's own error, not the path
  // wrapped around it.
  return tovik::platform::read_capped(path, max_bytes, tovik::platform::Longer::fail, {.cannot_read = ""});
}

tovik::Status put(const fs::path& path, std::string_view bytes) {
  fs::path temporary = path;
  temporary.replace_extension("part");
  // TRY returns from the lambda, not from put, so open, write and close failures meet below and
  // get the same context.
  auto written = [&]() -> tovik::Status {
    tovik::platform::UniqueFd file = TRY(tovik::platform::open_file(temporary, tovik::platform::Open::fresh));
    TRY_VOID(tovik::platform::write_all(file.get(), bytes));
    return file.close();
  }();
  if (!written) {
    return fail(std::move(written).error().context(
        fmt::format("cannot write {}", tovik::platform::shown_path(temporary))));
  }
  std::error_code error;
  fs::rename(temporary, path, error);
  if (error) {
    return fail(tovik::platform::system_error(error).context(
        fmt::format("cannot write {}", tovik::platform::shown_path(path))));
  }
  return {};
}

std::optional<std::uint64_t> epoch_ms(std::chrono::system_clock::time_point time) {
  const auto since = time.time_since_epoch();
  // Tested before the cast, which rounds toward zero: half a millisecond before the epoch would
  // pass as 0, and two whole ones would wrap to a huge unsigned number.
  if (since < std::chrono::system_clock::duration::zero()) return std::nullopt;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::uint64_t now_ms() { return epoch_ms(std::chrono::system_clock::now()).value_or(0); }

std::optional<std::uint64_t> decimal_u64(std::string_view text) {
  return tovik::parse_decimal<std::uint64_t>(text, tovik::Plus::allowed);
}

std::optional<std::uint64_t> report_number(std::string_view name) {
  constexpr std::string_view prefix = "crash-", suffix = ".json";
  if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) {
    return std::nullopt;
  }
  return decimal_u64(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

std::vector<fs::path> files(const fs::path& folder) {
  std::vector<std::pair<std::uint64_t, fs::path>> found;
  const auto entries = tovik::platform::folder_entries(folder);
  for (const fs::path& path : entries ? *entries : std::vector<fs::path>{}) {
    const std::string name = tovik::platform::narrow_path(path.filename());
    if (!tovik::utf8::valid(name)) continue;
    if (auto number = report_number(name)) found.emplace_back(*number, path);
  }
  // Numbers are compared first, so crash-9.json precedes crash-10.json, which sorting by path
  // alone would reverse.
  std::sort(found.begin(), found.end());
  std::vector<fs::path> paths;
  paths.reserve(found.size());
  for (auto& [number, path] : found) paths.push_back(std::move(path));
  return paths;
}

}  // namespace tovik_update::crash
