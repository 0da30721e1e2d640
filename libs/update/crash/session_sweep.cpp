/*
 * Closes a session whose game has gone silent. sweep measures the silence from the last write to
 * "session.json", takes the kind from the newest report that names the session, or stores an
 * "unclean" report itself, and then lets end() write the history and remove the file. That order
 * matters: if a step fails, "session.json" is still there for the next sweep.
 */
#include "update/crash/session_sweep.hpp"

#include <system_error>

#include "update/crash/files.hpp"
#include "update/crash/json.hpp"
#include "update/crash/reports.hpp"
#include "update/crash/session.hpp"
#include "update/crash/session_history.hpp"

namespace tovik_update::crash {

namespace fs = std::filesystem;
using tovik_json::Object;
using tovik_json::Value;

namespace {

// The game touches "session.json" while it runs; its modification time is
// the last sign that the game was alive.
std::uint64_t last_sign_of_life(const fs::path& file, const Session& session) {
  // When the file's time cannot be read or has no value as epoch milliseconds, the start is used,
  // so the session is recorded with no length.
  std::error_code error;
  const auto written = fs::last_write_time(file, error);
  if (error) return session.started_ms;
  return epoch_ms(std::chrono::file_clock::to_sys(written)).value_or(session.started_ms);
}

// The way the session ended according to its newest crash report, if the
// game left one.
std::optional<std::string> reported_end(const fs::path& crash_folder, const Session& session) {
  // files() sorts by rising number, so walking backwards meets the newest report first.
  const std::vector<fs::path> reports = files(crash_folder);
  for (auto it = reports.rbegin(); it != reports.rend(); ++it) {
    const auto report = read(*it);
    // An unreadable report is passed over, and so is one without the member, because an empty
    // optional never equals a number.
    if (!report || u64_member(*report, "session_started_ms") != session.started_ms) continue;
    const Value* kind = report->find_last("kind");
    return kind != nullptr && kind->string() != nullptr ? *kind->string() : std::string("panic");
  }
  return std::nullopt;
}

Object unclean_report(const Session& session, std::uint64_t now) {
  Object report;
  report.push_back({"build", Value(session.build)});
  report.push_back({"kind", Value(std::string("unclean"))});
  report.push_back(
      {"message", Value(std::string("the game ended without a clean exit and without a crash file "
                                    "(a native fault, a kill or a power cut)"))});
  report.push_back({"session_started_ms", Value(session.started_ms)});
  report.push_back({"time_ms", Value(now)});
  return report;
}

}  // namespace

tovik::Result<std::optional<std::string>> sweep(const fs::path& crash_folder,
                                                std::chrono::milliseconds grace) {
  const std::uint64_t now = now_ms();
  const fs::path file = crash_folder / "session.json";
  const auto session = open_session(crash_folder);
  if (!session) {
    std::error_code ignored;
    fs::remove(file, ignored);
    return std::nullopt;
  }
  const std::uint64_t alive = last_sign_of_life(file, *session);
  // A file time ahead of the clock counts as no silence; the unsigned subtraction would otherwise
  // wrap to a huge value and close a running game's session.
  const std::uint64_t quiet = now > alive ? now - alive : 0;
  // A negative grace becomes 0 before the cast for the same reason. With a grace of 150000, a
  // silence of 149999 leaves the session open and 150000 closes it.
  const auto grace_ms =
      static_cast<std::uint64_t>(std::max(grace.count(), std::chrono::milliseconds::rep{0}));
  if (quiet < grace_ms) return std::nullopt;

  std::optional<std::string> kind = reported_end(crash_folder, *session);
  if (!kind) {
    // If end() fails after this, the next sweep finds this report through "session_started_ms" and
    // does not need to store a second one.
    TRY(write(crash_folder, unclean_report(*session, now)));
    kind = "unclean";
  }
  // The session ends at its last sign of life, not now, since the sweep may run long after.
  TRY_VOID(end(crash_folder, *session, *kind, alive));
  return kind;
}

}  // namespace tovik_update::crash
