/*
 * Drives sweep, which decides whether the session in session.json is over and, if so, how it
 * ended. A file touched within the grace time belongs to a running game and is left alone. For a
 * stale one, sweep looks for a crash report with the same start time and takes its kind, or writes
 * an "unclean" report itself, and then moves the session into the history. The order of report,
 * history and removal of session.json is what lets an interrupted sweep be repeated.
 */
#include "update/crash/session_sweep.hpp"

#include <gtest/gtest.h>

#include "json/write.hpp"
#include "update/crash/files.hpp"
#include "update/crash/reports.hpp"
#include "update/crash/session_history.hpp"
#include "update/crash/tests/crash_folder.hpp"

namespace tovik_update::crash {
namespace {

using testing::CrashFolder;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The tests place a session on either side of this: touched 60s ago it is still running, 200s ago
// it is stale.
constexpr std::chrono::milliseconds grace = 150s;

// Adds a session file of a chosen age, and the history as texts, to the crash folder. The age
// matters because sweep judges by the file's modification time, not by the start time inside it.
class Sweep : public CrashFolder {
 protected:
  // The game's session file, last touched `quiet` ago.
  void game_session(std::uint64_t started_ms, std::chrono::milliseconds quiet) {
    write(crashes / "session.json", fmt::format(R"({{"build":"b17","started_ms":{}}})", started_ms));
    age(crashes / "session.json", quiet);
  }
  std::vector<std::string> history() {
    std::vector<std::string> out;
    for (const auto& v : sessions(crashes)) out.push_back(tovik_json::to_string(v));
    return out;
  }
};

TEST_F(Sweep, ARunningGameIsLeftAlone) {
  game_session(1000, 60s);
  // A report that matches the session does not end it as long as the file is fresh.
  write(crashes / "crash-5.json", R"({"session_started_ms":1000,"kind":"gpu_lost"})");
  const auto before = mtime_ms(crashes / "session.json");
  EXPECT_EQ(sweep(crashes, grace).value(), std::nullopt);
  EXPECT_TRUE(fs::exists(crashes / "session.json"));
  // The sweep must not touch the file either: a newer time would make a dead session look alive
  // for longer.
  EXPECT_EQ(mtime_ms(crashes / "session.json"), before);
  EXPECT_FALSE(fs::exists(crashes / "sessions.jsonl"));
  EXPECT_EQ(files(crashes).size(), 1u);
}

TEST_F(Sweep, AStaleSessionEndsTheWayItsReportSays) {
  game_session(1000, 200s);
  // Read before the sweep, which removes the file. This time becomes ended_ms, as the last sign of
  // life from the game.
  const std::uint64_t touched = mtime_ms(crashes / "session.json");
  // Only crash-4 matches: crash-3 has another start time, crash-5 has the time as a string and
  // crash-6 is broken JSON. The two unusable reports with higher numbers must not hide the good
  // one.
  write(crashes / "crash-3.json", R"({"session_started_ms":999,"kind":"other"})");
  write(crashes / "crash-4.json", R"({"session_started_ms":1000,"kind":"gpu_lost"})");
  write(crashes / "crash-5.json", R"({"session_started_ms":"1000","kind":"string time"})");
  write(crashes / "crash-6.json", R"({"session_started_ms":1000,)");
  EXPECT_EQ(sweep(crashes, grace).value(), "gpu_lost");
  EXPECT_EQ(history(),
            std::vector<std::string>{fmt::format(
                R"({{"build":"b17","end":"gpu_lost","ended_ms":{},"started_ms":1000}})", touched)});
  EXPECT_FALSE(fs::exists(crashes / "session.json"));
  // Still the four files written above: a session that has its report gets no second one.
  EXPECT_EQ(files(crashes).size(), 4u);
}

TEST_F(Sweep, AReportWithoutAKindIsAPanic) {
  struct Case {
    const char* report;
    const char* end;
  };
  // A missing kind and one that is not a string both fall back to "panic", but an empty string is
  // a string and is taken as it is.
  const Case cases[] = {
      {R"({"session_started_ms":1000})", "panic"},
      {R"({"session_started_ms":1000,"kind":7})", "panic"},
      {R"({"session_started_ms":1000,"kind":""})", ""},
  };
  for (const auto& c : cases) {
    game_session(1000, 200s);
    write(crashes / "crash-1.json", c.report);
    EXPECT_EQ(sweep(crashes, grace).value(), c.end) << c.report;
  }
}

TEST_F(Sweep, AStaleSessionWithoutAReportIsClosedOnceAndOnlyOnce) {
  game_session(1000, 200s);
  const std::uint64_t touched = mtime_ms(crashes / "session.json");
  // The new report is numbered by the current time, so its number must lie between the readings
  // before and after the sweep. The same number is its time_ms.
  const std::uint64_t before = now_ms();
  EXPECT_EQ(sweep(crashes, grace).value(), "unclean");
  const std::uint64_t after = now_ms();

  const auto reports = files(crashes);
  ASSERT_EQ(reports.size(), 1u);
  const auto n = report_number(reports[0].filename().string()).value();
  EXPECT_GE(n, before);
  EXPECT_LE(n, after);
  EXPECT_EQ(
      slurp(reports[0]),
      fmt::format(
          R"x({{"build":"b17","kind":"unclean","message":"the game ended without a clean exit and )x"
          R"x(without a crash file (a native fault, a kill or a power cut)","session_started_ms":1000,)x"
          R"x("time_ms":{}}})x",
          n));
  const std::vector<std::string> closed = {
      fmt::format(R"({{"build":"b17","end":"unclean","ended_ms":{},"started_ms":1000}})", touched)};
  EXPECT_EQ(history(), closed);
  EXPECT_FALSE(fs::exists(crashes / "session.json"));

  EXPECT_EQ(sweep(crashes, grace).value(), std::nullopt);
  // Even with no grace at all nothing is left to close, since the first sweep removed
  // session.json.
  EXPECT_EQ(sweep(crashes, 0ms).value(), std::nullopt);
  EXPECT_EQ(history(), closed);
  EXPECT_EQ(files(crashes).size(), 1u);
}

TEST_F(Sweep, ASweepStoppedHalfWayIsFinishedWithoutASecondReport) {
  game_session(1000, 200s);
  // The history cannot be written: the report goes in, the session stays.
  fs::create_directories(crashes / "sessions.jsonl" / "in-the-way");
  auto failed = sweep(crashes, grace);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "cannot write " + (crashes / "sessions.jsonl").string());
  EXPECT_TRUE(fs::exists(crashes / "session.json"));
  ASSERT_EQ(files(crashes).size(), 1u);

  fs::remove_all(crashes / "sessions.jsonl");
  // The retry finds the report that the failed sweep wrote, matches it by start time and takes
  // "unclean" from it, so there is still one report and now one history record.
  EXPECT_EQ(sweep(crashes, grace).value(), "unclean");
  EXPECT_EQ(files(crashes).size(), 1u);
  EXPECT_EQ(history().size(), 1u);
  EXPECT_FALSE(fs::exists(crashes / "session.json"));
}

TEST_F(Sweep, WhatIsNoSessionIsCleared) {
  // These files are freshly written and still go at once: the grace time protects only a file that
  // holds a readable session.
  for (const char* text : {"not json", R"({"build":"b17"})", ""}) {
    write(crashes / "session.json", text);
    EXPECT_EQ(sweep(crashes, grace).value(), std::nullopt) << text;
    EXPECT_FALSE(fs::exists(crashes / "session.json")) << text;
  }
  EXPECT_EQ(sweep(crashes, grace).value(), std::nullopt);
  EXPECT_EQ(sweep(root / "missing", grace).value(), std::nullopt);
  EXPECT_FALSE(fs::exists(crashes / "sessions.jsonl"));
}

TEST_F(Sweep, AFileFromTheFutureCountsAsJustTouched) {
  // A negative age puts the modification time an hour ahead. It counts as an age of zero, which is
  // within 150s but not within a grace of 0ms, so an age equal to the grace is already stale.
  game_session(1000, -1h);
  EXPECT_EQ(sweep(crashes, grace).value(), std::nullopt);
  EXPECT_EQ(sweep(crashes, 0ms).value(), "unclean");
}

}  // namespace
}  // namespace tovik_update::crash
