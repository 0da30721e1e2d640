#include "update/crash/session_history.hpp"

#include <algorithm>
#include <system_error>

#include "base/utf8.hpp"
#include "json/write.hpp"
#include "platform/system_error.hpp"
#include "update/crash/files.hpp"
#include "update/crash/json.hpp"

namespace tovik_update::crash {

namespace fs = std::filesystem;
using tovik::Error;
using tovik::fail;
using tovik_json::Object;
using tovik_json::Value;

namespace {

// Deletes a file whose absence is as good as its deletion.
tovik::Status remove_file(const fs::path& path) {
  std::error_code error;
  fs::remove(path, error);
  if (!error) return {};
  Error failed = tovik::platform::system_error(error);
  if (tovik::platform::failure_of(failed) == tovik::platform::Failure::not_found) return {};
  return fail(std::move(failed));
}

Value record(const Session& session, std::string_view kind, std::uint64_t ended_ms, bool with_perf) {
  Object members;
  members.push_back({"build", Value(session.build)});
  members.push_back({"end", Value(std::string(kind))});
  members.push_back({"ended_ms", Value(std::max(session.started_ms, ended_ms))});
  if (with_perf && session.perf) members.push_back({"perf", Perf::json(*session.perf)});
  members.push_back({"started_ms", Value(session.started_ms)});
  return Value(std::move(members));
}

// A line longer than history_line_bytes is passed over when read, which
// would lose the session: a long GPU name can make the perf that long, and
// the session is worth more than its perf.
Value fitting_record(const Session& session, std::string_view kind, std::uint64_t ended_ms) {
  Value full = record(session, kind, ended_ms, true);
  if (tovik_json::to_string(full).size() <= history_line_bytes) return full;
  return record(session, kind, ended_ms, false);
}

// The history's text: the newest records, each a line, no more of them than
// the history keeps and no more bytes than a read will take, so that writing
// the history never makes the next read drop it whole.
std::string history_text(const std::vector<Value>& records) {
  std::vector<std::string> lines;
  lines.reserve(records.size());
  for (const Value& r : records) lines.push_back(tovik_json::to_string(r) + "\n");
  std::size_t first = lines.size() > history_records ? lines.size() - history_records : 0;
  std::size_t total = 0;
  for (std::size_t i = first; i < lines.size(); ++i) total += lines[i].size();
  // The newest record always stays; a single record is far below the cap.
  while (total > history_bytes && first + 1 < lines.size()) total -= lines[first++].size();
  std::string text;
  text.reserve(total);
  for (std::size_t i = first; i < lines.size(); ++i) text += lines[i];
  return text;
}

}  // namespace

std::vector<Value> sessions(const fs::path& crash_folder) {
  std::vector<Value> records;
  const auto bytes = read_small(crash_folder / "sessions.jsonl", history_bytes);
  if (!bytes) return records;
  const std::string text = tovik::utf8::lossy(*bytes);
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    if (lf == std::string_view::npos) {
      rest = {};
    } else {
      rest.remove_prefix(lf + 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
    }
    if (line.size() > history_line_bytes) continue;
    auto value = parse_canonical(line);
    if (value && Session::parse(*value)) records.push_back(std::move(*value));
  }
  return records;
}

tovik::Status clear_sessions(const fs::path& crash_folder) {
  return remove_file(crash_folder / "sessions.jsonl");
}

tovik::Status end(const fs::path& crash_folder, const Session& session, std::string_view kind,
                  std::uint64_t ended_ms) {
  std::vector<Value> records = sessions(crash_folder);
  records.push_back(fitting_record(session, kind, ended_ms));
  TRY_VOID(put(crash_folder / "sessions.jsonl", history_text(records)));
  return remove_file(crash_folder / "session.json");
}

}  // namespace tovik_update::crash
