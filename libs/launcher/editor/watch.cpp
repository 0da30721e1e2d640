/*
 * Turns the editor's marker and error log into short text for the developer, and keeps the log
 * small. The marker is read up to a cap, checked as UTF-8 and compared with the channel's worlds
 * folder. Both log functions read a tail through read_at(): trim_errors() writes it back as the
 * whole log, last_error_line() searches it for one line. Reading for display answers with nothing
 * on failure, whereas trimming reports errors other than a missing log.
 */
#include "launcher/editor/watch.hpp"

#include <span>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "platform/fd.hpp"
#include "platform/files.hpp"
#include "platform/narrow_path.hpp"
#include "platform/system_error.hpp"

namespace tovik_launcher::editor {
namespace {

namespace fs = std::filesystem;
using tovik::platform::UniqueFd;

// Ends in a space, so a trimmed line that is just "Error:" does not match.
constexpr std::string_view error_prefix = "Error: ";
constexpr std::string_view caused_by_line = "Caused by:";
constexpr std::string_view world_file_extension = ".json";

// Reads up to `count` bytes at `offset`; fewer only at the end of the file.
tovik::Result<std::string> read_at(int fd, std::uint64_t offset, std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t got = 0;
  while (got < count) {
    // One read may return less than asked, so the loop goes on from where it stopped; zero bytes
    // mean the end of the file.
    const std::size_t n = TRY(tovik::platform::read_some_at(
        fd, offset + got, std::as_writable_bytes(std::span(bytes).subspan(got))));
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  return bytes;
}

// A world of the checkout is either the file <name>.json or the folder
// <name>, and names may hold dots themselves.
std::string world_name(const fs::path& place) {
  std::string name = tovik::platform::narrow_path(place.filename());
  // Only this exact ending is taken off, as path::stem() would shorten the folder w.2 to w. A name
  // that is nothing but the ending stays whole.
  if (name.size() > world_file_extension.size() && name.ends_with(world_file_extension)) {
    name.resize(name.size() - world_file_extension.size());
  }
  return name;
}

// "0: text" and ": text" become "text": the numbers of a cause chain.
std::string_view without_number(std::string_view line) {
  const std::size_t colon = line.find(": ");
  if (colon == std::string_view::npos) return line;
  // For ": text" the part before the colon is empty, so the loop finds nothing to object to and
  // the colon goes as well. "12a: text" stops at the a and stays whole.
  for (const char c : line.substr(0, colon)) {
    if (c < '0' || c > '9') return line;
  }
  return line.substr(colon + 2);
}

// The first `count` characters of valid UTF-8 text, or all of it.
std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t seen = 0; seen < count && at < text.size(); ++seen) {
    std::size_t length = 1;
    // Bytes that do not decode count as one character each, so the loop moves on.
    if (!tovik::utf8::decode(text.substr(at), length)) length = 1;
    at += length;
  }
  return text.substr(0, at);
}

}  // namespace

std::optional<std::string> opened_line(const Channel& channel, const fs::path& marker) {
  auto bytes = tovik::platform::read_capped(marker, max_marker_bytes, tovik::platform::Longer::cut);
  // A cap that falls inside a multi-byte character leaves invalid text, which also gives nothing.
  if (!bytes || !tovik::utf8::valid(*bytes)) return std::nullopt;
  const std::string_view text = tovik::utf8::trim(*bytes);
  if (text.empty()) return std::nullopt;
  const fs::path place = tovik::platform::path_from_text(text);
  // The paths are compared as written, without asking the file system, so the world need not
  // exist.
  if (place.has_parent_path() && place.parent_path() == channel.worlds()) {
    const std::string name = world_name(place);
    if (name == channel.world) return displayed(channel.map);
    return fmt::format("{}, on the world {}", displayed(channel.map), name);
  }
  return displayed(place);
}

tovik::Result<bool> trim_errors(const fs::path& log, std::uint64_t limit_bytes) {
  auto opened = tovik::platform::open_file(log, tovik::platform::Open::update);
  if (!opened) {
    // No log yet means nothing to cut, which is not an error.
    if (tovik::platform::failure_of(opened.error()) == tovik::platform::Failure::not_found) return false;
    return tovik::fail(std::move(opened).error());
  }
  const UniqueFd fd = std::move(*opened);
  const std::uint64_t size = TRY(tovik::platform::file_size(fd.get()));
  if (size <= limit_bytes) return false;

  // The sizes are unsigned: without the check, a small log over a low limit would wrap around to a
  // huge offset.
  const std::uint64_t from = size > kept_error_log_bytes ? size - kept_error_log_bytes : 0;
  std::string kept = TRY(read_at(fd.get(), from, kept_error_log_bytes));
  // Start at a whole line, so the first line kept is not the tail of one.
  if (const std::size_t feed = kept.find('\n'); feed != std::string::npos) kept.erase(0, feed + 1);
  // The tail must already be in memory here, because emptying the file destroys it.
  TRY_VOID(tovik::platform::resize(fd.get(), 0));
  TRY_VOID(tovik::platform::write_all_at(fd.get(), 0, kept));
  return true;
}

std::optional<std::string> last_error_line(const fs::path& log) {
  const auto fd = tovik::platform::open_file(log, tovik::platform::Open::read);
  if (!fd) return std::nullopt;
  const auto size = tovik::platform::file_size(fd->get());
  if (!size) return std::nullopt;
  const std::uint64_t from = *size > error_tail_bytes ? *size - error_tail_bytes : 0;
  auto bytes = read_at(fd->get(), from, error_tail_bytes);
  if (!bytes) return std::nullopt;
  // The tail may begin in the middle of a character. Replacing broken bytes gives the valid text
  // that first_characters() expects.
  const std::string text = tovik::utf8::lossy(*bytes);

  // These are views into text, which must stay alive and unchanged while they are used.
  std::vector<std::string_view> lines;
  // The last line needs no feed: its end is the text's size, and at then becomes size + 1, which
  // ends the loop.
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t feed = text.find('\n', at);
    if (feed == std::string::npos) feed = text.size();
    const std::string_view line = tovik::utf8::trim(std::string_view(text).substr(at, feed - at));
    if (!line.empty()) lines.push_back(line);
    at = feed + 1;
  }
  if (lines.empty()) return std::nullopt;

  std::string shown;
  std::size_t error_at = lines.size();
  // Searched from the end, so the latest error wins; i-- > 0 lets the unsigned index reach 0
  // without wrapping. Finding none leaves error_at at lines.size().
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (lines[i].starts_with(error_prefix)) {
      error_at = i;
      break;
    }
  }
  if (error_at == lines.size()) {
    shown = std::string(lines.back());
  } else {
    std::optional<std::string_view> innermost;
    for (std::size_t i = error_at + 1; i < lines.size(); ++i) {
      if (lines[i] == caused_by_line) continue;
      // Each later line replaces the one before, so the last remains: causes "0: reading w.json"
      // and "1: disk full" give "disk full".
      innermost = without_number(lines[i]);
    }
    shown = innermost ? fmt::format("{}: {}", lines[error_at], *innermost) : std::string(lines[error_at]);
  }
  const std::string_view cut = first_characters(shown, max_error_line_chars);
  // The cut is a prefix of shown, so fewer bytes means that something was left out.
  if (cut.size() < shown.size()) return fmt::format("{}...", cut);
  return shown;
}

std::string exit_status(std::uint32_t code) {
  if ((code & 0x8000'0000u) != 0) return fmt::format("exit code: 0x{:x}", code);
  return fmt::format("exit code: {}", code);
}

}  // namespace tovik_launcher::editor
