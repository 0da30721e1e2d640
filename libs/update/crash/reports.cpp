/*
 * Stores crash reports as numbered files, reads them back and finds a recent one. A report to be
 * written is made canonical, given a free number, fitted to the size limit and, once old files are
 * removed, put in place. The number is both the file name and the report's "time_ms", so the order
 * of the listing follows the stored times. Reading applies the same limit as fitting, so a report
 * stored here is not too long to read back.
 */
#include "update/crash/reports.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "json/write.hpp"
#include "platform/narrow_path.hpp"
#include "platform/system_error.hpp"
#include "update/crash/files.hpp"
#include "update/crash/json.hpp"
#include "update/crash/text.hpp"

namespace tovik_update::crash {

namespace fs = std::filesystem;
using tovik::Error;
using tovik::fail;
using tovik_json::Object;
using tovik_json::Value;

namespace {

// The folder keeps this many older reports beside the one being written.
constexpr std::size_t kept_before_write = 9;

// Drops the oldest entries of a non-empty array member, as many as would free
// the excess if each entry took 64 bytes, plus one. A missing member is added
// as null, which stays in the report.
bool drop_oldest(Object& report, std::string_view name, std::size_t excess) {
  auto* entries = member_or_null(report, name).array();
  if (entries == nullptr || entries->empty()) return false;
  // An excess of 1000 bytes drops 1000 / 64 + 1 = 16 entries; the added one guarantees progress
  // when the excess is under 64.
  const std::size_t count = std::min(entries->size(), excess / 64 + 1);
  entries->erase(entries->begin(), entries->begin() + static_cast<std::ptrdiff_t>(count));
  return true;
}

// text_length is the length of the whole serialized report, not of this member. A missing,
// non-string or short member gives false, which lets fit try its next measure.
bool shorten(Object& report, std::string_view name, std::size_t text_length) {
  auto it = std::find_if(report.begin(), report.end(), [&](const auto& m) { return m.name == name; });
  if (it == report.end()) return false;
  const std::string* text = it->value.string();  // JSON text
  if (text == nullptr || text->size() <= 256) return false;
  it->value = Value(shortened(*text, text_length, report_limit));
  return true;
}

std::string trimmed_form(const Value& report) {
  const Value* kind = report.find_last("kind");
  const std::string* text = kind != nullptr ? kind->string() : nullptr;
  Object form;
  // "kind" goes before "trimmed" to keep the members in ascending order, as in canonical objects.
  form.push_back(
      {"kind", Value(text != nullptr ? std::string(first_chars(*text, 64)) : std::string("unknown"))});
  form.push_back({"trimmed", Value(true)});
  return tovik_json::to_string(Value(std::move(form)));
}

// A name is taken when the file system tells its attributes, whatever it is.
bool taken(const fs::path& path) {
  std::error_code error;
  const fs::file_status found = fs::status(path, error);
  return !error && fs::exists(found);
}

std::string report_name(std::uint64_t n) { return fmt::format("crash-{}.json", n); }

}  // namespace

tovik::Result<Value> read(const fs::path& path) {
  const std::string bytes = TRY(read_small(path, report_limit));
  auto value = parse_canonical(bytes);
  if (!value)
    return fail(
        std::move(value).error().context(fmt::format("{} is not JSON", tovik::platform::shown_path(path))));
  return std::move(*value);
}

std::optional<Value> newest_since(const fs::path& folder, std::uint64_t since_ms) {
  const std::vector<fs::path> reports = files(folder);
  // Walks from the highest number down and stops at the first match, so older files are not read
  // needlessly. A report with too early a time does not end the search.
  for (auto it = reports.rbegin(); it != reports.rend(); ++it) {
    auto report = read(*it);
    if (!report) continue;
    const auto time = u64_member(*report, "time_ms");
    if (time && *time >= since_ms) return std::move(*report);
  }
  return std::nullopt;
}

std::string fit(Value& report) {
  report = canonical(std::move(report));
  std::string text = tovik_json::to_string(report);
  if (report.object() == nullptr) return text.size() <= report_limit ? text : trimmed_form(report);
  while (text.size() > report_limit) {
    Object& members = *report.object();
    const std::size_t excess = text.size() - report_limit;
    // The || chain makes one kind of cut per round, so "journal" is touched only when "log" has
    // nothing left to drop. The text is then measured again, since entry sizes are only estimated.
    const bool changed = drop_oldest(members, "log", excess) || drop_oldest(members, "journal", excess) ||
                         shorten(members, "backtrace", text.size()) ||
                         shorten(members, "message", text.size());
    // Only the returned text becomes the trimmed form; the report itself keeps its members with
    // the cuts made so far.
    if (!changed) return trimmed_form(report);
    text = tovik_json::to_string(report);
  }
  return text;
}

tovik::Result<fs::path> write(const fs::path& folder, Object members) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    return fail(tovik::platform::system_error(error).context(
        fmt::format("cannot make {}", tovik::platform::shown_path(folder))));
  }
  Value report = canonical(Value(std::move(members)));
  std::uint64_t n = u64_member(report, "time_ms").value_or(now_ms());
  // The report's own time names it unless the game (or an earlier write) took
  // that name already.
  while (taken(folder / report_name(n))) ++n;
  // With "time_ms" 500 and the names for 500 and 501 taken, both the name and the stored time
  // become 502. This comes before fit so that the final number counts toward the size.
  set_member(*report.object(), "time_ms", Value(n));
  const std::string text = fit(report);

  // Listed before the new file exists, so the new report cannot be among those removed. With 12
  // older reports the 3 lowest numbers go, and 9 stay beside the new one.
  const std::vector<fs::path> older = files(folder);
  if (older.size() > kept_before_write) {
    for (std::size_t i = 0; i < older.size() - kept_before_write; ++i) {
      std::error_code ignored;
      // symlink_status looks at a link itself, so a link to a directory is removed as a link while
      // a real directory stays. A failed removal does not stop the new report from being stored.
      if (!fs::is_directory(fs::symlink_status(older[i], ignored))) fs::remove(older[i], ignored);
    }
  }

  const fs::path path = folder / report_name(n);
  TRY_VOID(put(path, text));
  return path;
}

}  // namespace tovik_update::crash
