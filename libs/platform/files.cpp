/*
 * Reads whole files under a size cap and writes small ones directly. A read goes from read_text
 * through read_capped to system::read_front, each layer adding its own check: UTF-8 validity, the
 * cap and the error's words, then the system read.
 */
#include "platform/files.hpp"

#include <algorithm>
#include <limits>

#include "base/utf8.hpp"
#include "platform/files_system.hpp"
#include "platform/narrow_path.hpp"

namespace tovik::platform {
namespace {

std::string worded(std::string_view words, const std::filesystem::path& path, std::size_t max_bytes) {
  return fmt::format(fmt::runtime(words), fmt::arg("path", narrow_path(path)), fmt::arg("max", max_bytes));
}

}  // namespace

Result<std::string> read_capped(const std::filesystem::path& path, std::size_t max_bytes, Longer longer,
                                const ReadWords& words) {
  // One byte past the cap tells a file of exactly max_bytes from a longer one.
  const std::size_t want = longer == Longer::cut
                               ? max_bytes
                               : std::min(max_bytes, std::numeric_limits<std::size_t>::max() - 1) + 1;
  // With a cap of 10 and Longer::fail this asks for 11 bytes: 10 back means the file fits, 11
  // means it is too long. A cap at the type's maximum does not wrap to 0.
  auto out = system::read_front(path, want);
  if (!out) {
    if (words.cannot_read.empty()) return out;
    return fail(std::move(out).error().context(worded(words.cannot_read, path, max_bytes)));
  }
  // Longer::cut asked for no more than max_bytes, so it never fails here.
  if (out->size() > max_bytes)
    return fail(Error::io(system::too_long_code, worded(words.too_long, path, max_bytes)));
  return out;
}

Result<std::string> read_text(const std::filesystem::path& path, std::size_t max_bytes, Longer longer) {
  std::string text = TRY(read_capped(path, max_bytes, longer));
  if (!utf8::valid(text))
    return fail(Error::io(system::not_text_code, fmt::format("{} is not UTF-8 text", narrow_path(path))));
  return text;
}

Status write_plain(const std::filesystem::path& path, std::string_view bytes) {
  UniqueFd file = TRY(open_file(path, Open::truncate));
  TRY_VOID(write_all(file.get(), bytes));
  // An earlier failure returns with the file already emptied and perhaps partly written; the
  // destructor closes it.
  return file.close();
}

}  // namespace tovik::platform
