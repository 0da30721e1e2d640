// libFuzzer target: the files the game leaves in its crash folder. The input
// is read as a crash report, as "session.json" and as "sessions.jsonl".
// Canonical values must stay canonical, a fitted report must be within its
// cap and read back, and a session the launcher closes must come back from
// the history as the same session (its perf at most left out).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/test_support/fuzz.hpp"
#include "base/test_support/temp_dir.hpp"
#include "json/write.hpp"
#include "platform/files.hpp"
#include "update/crash/crash.hpp"
#include "update/crash/json.hpp"

namespace {

using tovik::test_support::require;

namespace fs = std::filesystem;
namespace crash = tovik_update::crash;
using tovik_json::Value;

// Objects hold each name once, in ascending byte order, however deep.
bool canonical_form(const Value& value) {
  if (const auto* array = value.array()) {
    for (const Value& item : *array) {
      if (!canonical_form(item)) return false;
    }
  }
  if (const auto* object = value.object()) {
    for (std::size_t i = 0; i < object->size(); ++i) {
      if (i > 0 && !((*object)[i - 1].name < (*object)[i].name)) return false;
      if (!canonical_form((*object)[i].value)) return false;
    }
  }
  return true;
}

// One crash folder for the whole run, removed when the run ends.
const fs::path& folder() {
  static const tovik::test_support::TempDir dir("tovik-crash-fuzz");
  return dir.path();
}

void put(const fs::path& path, std::string_view bytes) {
  if (!tovik::platform::write_plain(path, bytes)) std::abort();
}

void check_report(std::string_view bytes) {
  auto report = crash::parse_canonical(bytes);
  if (!report) return;
  require(canonical_form(*report));
  require(crash::canonical(*report) == *report);
  const std::string compact = tovik_json::to_string(*report);
  Value fitted = *report;
  const std::string text = crash::fit(fitted);
  require(text.size() <= crash::report_limit);
  require(crash::parse_canonical(text).has_value());
  if (compact.size() <= crash::report_limit) require(text == compact);
}

void check_session(std::string_view bytes) {
  const fs::path& crashes = folder();
  std::error_code ignored;
  fs::remove(crashes / "sessions.jsonl", ignored);
  put(crashes / "session.json", bytes);
  const auto session = crash::open_session(crashes);
  if (!session) return;
  if (session->perf) require(crash::Perf::bounded(*session->perf) == *session->perf);
  require(crash::end(crashes, *session, "quit", session->started_ms).has_value());
  require(!fs::exists(crashes / "session.json"));
  const auto records = crash::sessions(crashes);
  require(records.size() == 1);
  const auto back = crash::Session::parse(records.front());
  // The perf may be left out to keep the line readable, never changed.
  require(back.has_value() && back->build == session->build && back->started_ms == session->started_ms);
  require(!back->perf || back->perf == session->perf);
}

void check_history(std::string_view bytes) {
  const fs::path& crashes = folder();
  put(crashes / "sessions.jsonl", bytes);
  for (const Value& record : crash::sessions(crashes)) {
    require(canonical_form(record));
    require(crash::Session::parse(record).has_value());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_report(bytes);
  check_session(bytes);
  check_history(bytes);
  return 0;
}
