/*
 * Covers the life of a crash report: reading it back, finding the newest, shrinking it to
 * report_limit and storing it under a free number. The fit tests follow the order in which a
 * report gives things up: log entries first, then journal entries, then long texts, and at last
 * everything but the kind. The exact sizes depend on the constants in the shrinking arithmetic, so
 * a change to those changes the expected numbers here.
 */
#include "update/crash/reports.hpp"

#include <gtest/gtest.h>

#include "json/parse.hpp"
#include "json/write.hpp"
#include "platform/system_error.hpp"
#include "update/crash/files.hpp"
#include "update/crash/tests/crash_folder.hpp"

namespace tovik_update::crash {
namespace {

using testing::CrashFolder;
using tovik_json::Array;
using tovik_json::Object;
using tovik_json::Value;
namespace fs = std::filesystem;

using CrashReports = CrashFolder;

Value json(std::string_view text) { return tovik_json::parse(text).value(); }

// Keeps the members in the order given, so a test can hand over an unsorted report.
Value object(std::initializer_list<std::pair<const char*, Value>> members) {
  Object o;
  for (const auto& [name, value] : members) o.push_back({name, value});
  return Value(std::move(o));
}

// The value must be an object, since the pointer is followed without a check.
std::vector<std::string> names(const Value& value) {
  std::vector<std::string> out;
  for (const auto& m : *value.object()) out.push_back(m.name);
  return out;
}

// Of two members with the same name the last one wins, and nested objects are sorted too. A report
// need not be an object: an array reads just as well.
TEST_F(CrashReports, ReadGivesTheReportWithItsNamesInOrder) {
  write(crashes / "crash-1.json", " {\"b\":1,\"a\":{\"z\":1,\"y\":2},\"b\":2}\n");
  EXPECT_EQ(tovik_json::to_string(read(crashes / "crash-1.json").value()), R"({"a":{"y":2,"z":1},"b":2})");
  write(crashes / "crash-2.json", "[3,\"x\"]");
  EXPECT_EQ(read(crashes / "crash-2.json").value(), json("[3,\"x\"]"));
}

TEST_F(CrashReports, ReadRefusesOversizedAndDamagedReports) {
  const fs::path big = crashes / "crash-1.json";
  // The two quotes count: 262143 letters make 262145 bytes, one over the limit, and the 262142
  // letters further down make exactly 262144.
  write(big, "\"" + std::string(262143, 'a') + "\"");
  auto over = read(big);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().to_string(), big.string() + " is over 262144 bytes");

  write(big, "\"" + std::string(262142, 'a') + "\"");
  EXPECT_TRUE(read(big));

  const fs::path damaged = crashes / "crash-2.json";
  // The last text is well formed except for one byte that is not UTF-8, which shows that reading a
  // report does not repair such bytes.
  for (const char* text : {"{} trailing", "", "{\"kind\":", "{\"kind\":\"a\xff\"}"}) {
    write(damaged, text);
    auto r = read(damaged);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message(), damaged.string() + " is not JSON");
    EXPECT_NE(r.error().cause(), nullptr);
  }
  auto missing = read(crashes / "crash-3.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(tovik::platform::failure_of(missing.error()), tovik::platform::Failure::not_found);
}

// From the top, 6 is a folder, 5 has its time as text, 4 is cut short, 3 has no time and 2 is too
// old for 500, so the search goes on down to 1. None of these stops it or counts as an error.
TEST_F(CrashReports, NewestSinceStopsAtTheHighestNumberThatQualifies) {
  write(crashes / "crash-1.json", R"({"time_ms":900,"kind":"one"})");
  write(crashes / "crash-2.json", R"({"time_ms":400})");
  write(crashes / "crash-3.json", R"({"kind":"three"})");
  write(crashes / "crash-4.json", R"({"time_ms":950)");
  write(crashes / "crash-5.json", R"({"time_ms":"999"})");
  fs::create_directory(crashes / "crash-6.json");
  EXPECT_EQ(newest_since(crashes, 500), json(R"({"kind":"one","time_ms":900})"));
  EXPECT_EQ(newest_since(crashes, 901), std::nullopt);
  EXPECT_EQ(newest_since(root / "missing", 0), std::nullopt);
  // The number decides, not the time: report 7 wins with time 100 although report 1 says 900.
  write(crashes / "crash-7.json", R"({"time_ms":100})");
  EXPECT_EQ(newest_since(crashes, 0), json(R"({"time_ms":100})"));
}

// fit returns the text and also changes the report it is given; here that only sorts the names and
// drops the earlier "kind".
TEST(Fit, AReportThatFitsComesBackSorted) {
  Value report = json(R"({"kind":"panic","b":[{"y":1,"x":2}],"a":null,"kind":"gpu_lost"})");
  EXPECT_EQ(fit(report), R"({"a":null,"b":[{"x":2,"y":1}],"kind":"gpu_lost"})");
  Value list = json("[1,\"\u00e9\\n\"]");
  EXPECT_EQ(fit(list), "[1,\"\u00e9\\n\"]");
}

TEST(Fit, LogEntriesGoOldestFirstInOnePass) {
  Array log;
  // The last letter changes from entry to entry, so the check on the front entry would notice a
  // cut that was off by one.
  for (int i = 0; i < 1000; ++i)
    log.push_back(Value(std::string(297, 'a') + static_cast<char>('A' + i % 26)));
  Value report = object({{"kind", Value(std::string("panic"))}, {"log", Value(log)}});
  const std::string text = fit(report);
  // 301024 bytes: 38880 over, 38880 / 64 + 1 = 608 entries dropped.
  const Array& kept = *report.find("log")->array();
  // Each entry is counted as 64 bytes but takes 301 with its quotes and comma, so far more goes
  // than the excess: 608 entries free about 183000 bytes where 38880 would do. One pass is
  // therefore enough.
  ASSERT_EQ(kept.size(), 392u);
  EXPECT_EQ(kept.front(), log[608]);
  EXPECT_EQ(kept.back(), log.back());
  EXPECT_EQ(names(report), (std::vector<std::string>{"kind", "log"}));
  EXPECT_EQ(text, tovik_json::to_string(report));
  EXPECT_LE(text.size(), report_limit);
}

// The log is emptied first even though its single entry could never make up the excess.
TEST(Fit, JournalEntriesGoOnceTheLogIsEmpty) {
  Array journal(5000, Value(std::string(100, 'j')));
  Value report = object({{"journal", Value(journal)}, {"log", Value(Array{Value(std::uint64_t{1})})}});
  const std::string text = fit(report);
  EXPECT_EQ(report.find("log")->array()->size(), 0u);
  // The first pass empties the log (one entry); the text is then 515,022
  // bytes, 252,878 over, so the journal pass drops 252,878 / 64 + 1 = 3952
  // entries of its 5000.
  EXPECT_EQ(report.find("journal")->array()->size(), 1048u);
  EXPECT_LE(text.size(), report_limit);
}

TEST(Fit, ALongBacktraceTakesTwoPasses) {
  Value report =
      object({{"kind", Value(std::string("panic"))}, {"backtrace", Value(std::string(300000, 'b'))}});
  const std::string text = fit(report);
  // The first pass adds "log" and "journal" as null (26 bytes) and cuts the
  // backtrace to 262,097 letters and "…", 13 bytes over; the second cuts 29
  // more bytes, which leaves the text 13 bytes under the limit.
  EXPECT_EQ(text.size(), report_limit - 13);
  EXPECT_EQ(names(report), (std::vector<std::string>{"backtrace", "journal", "kind", "log"}));
  // The second cut takes the first ellipsis and 26 letters, 29 bytes in all, and adds a new
  // ellipsis of three, so only one ellipsis remains and the text shrinks by 26 bytes.
  EXPECT_EQ(*report.find("backtrace")->string(), std::string(262071, 'b') + "\u2026");
  EXPECT_TRUE(report.find("log")->is_null());
  EXPECT_TRUE(report.find("journal")->is_null());
  EXPECT_EQ(text, tovik_json::to_string(report));
}

TEST(Fit, TheMessageIsCutAtACharacterBoundary) {
  std::string message;
  while (message.size() < 270000) message += "\u00e9";
  Value report = object({{"message", Value(message)}, {"backtrace", Value(std::string(200, 'b'))}});
  const std::string text = fit(report);
  EXPECT_LE(text.size(), report_limit);
  const std::string& cut = *report.find("message")->string();
  ASSERT_TRUE(cut.ends_with("\u2026"));
  // Whole two-byte characters only, then the ellipsis.
  EXPECT_EQ((cut.size() - 3) % 2, 0u);
  EXPECT_EQ(cut.substr(0, cut.size() - 3), message.substr(0, cut.size() - 3));
  // The message alone gives up enough, so the short backtrace stays whole.
  EXPECT_EQ(report.find("backtrace")->string()->size(), 200u);
}

// Fitting does not shorten "stack", so these reports stay too large whatever else is cut. What
// remains is the kind, cut to 64 characters, or "unknown" when it is missing or not a string. The
// array of 60000 numbers is 300001 bytes long and has no members to shorten or to take a kind
// from.
TEST(Fit, WhatCannotBeMadeToFitKeepsOnlyItsKind) {
  const std::string stack(300000, 's');
  struct Case {
    Value report;
    std::string text;
  };
  Case cases[] = {
      {object({{"kind", Value(std::string("panic"))}, {"stack", Value(stack)}}),
       R"({"kind":"panic","trimmed":true})"},
      {object({{"kind", Value(std::uint64_t{3})}, {"stack", Value(stack)}}),
       R"({"kind":"unknown","trimmed":true})"},
      {object({{"kind", Value(std::string(100, 'k'))}, {"stack", Value(stack)}}),
       R"({"kind":")" + std::string(64, 'k') + R"(","trimmed":true})"},
      // A message cut to 128 bytes cannot shrink any more.
      {object({{"message", Value(std::string(300, 'm'))}, {"stack", Value(stack)}}),
       R"({"kind":"unknown","trimmed":true})"},
      {Value(Array(60000, Value(std::uint64_t{1234}))), R"({"kind":"unknown","trimmed":true})"},
      {Value(stack), R"({"kind":"unknown","trimmed":true})"},
  };
  for (auto& c : cases) EXPECT_EQ(fit(c.report), c.text);
}

// The returned text is the short fallback, but the report itself keeps its cut message and the
// added null members. After fit, the two need not agree.
TEST(Fit, TheReportKeepsWhatFittingDid) {
  Value report =
      object({{"message", Value(std::string(300, 'm'))}, {"stack", Value(std::string(300000, 's'))}});
  fit(report);
  EXPECT_EQ(*report.find("message")->string(), std::string(128, 'm') + "\u2026");
  EXPECT_TRUE(report.find("log")->is_null());
}

// The time asks for number 123, which is taken, and the folder blocks 124 just as a file would.
// The stored "time_ms" follows the number, so name and content agree on 125.
TEST_F(CrashReports, WriteTakesTheNextFreeNumber) {
  write(crashes / "crash-123.json", "{}");
  fs::create_directory(crashes / "crash-124.json");
  // The qualifier is needed because the fixture's own write hides the function under test.
  const auto path = crash::write(crashes, *json(R"({"time_ms":123})").object());
  ASSERT_TRUE(path) << path.error().to_string();
  EXPECT_EQ(*path, crashes / "crash-125.json");
  EXPECT_EQ(slurp(*path), R"({"time_ms":125})");
  EXPECT_FALSE(fs::exists(crashes / "crash-125.part"));
}

// A "time_ms" that is not a number is treated as missing. The number must lie between two readings
// of the clock, as its exact value cannot be known beforehand.
TEST_F(CrashReports, WriteWithoutATimeUsesTheClockAndSortsTheKeys) {
  const std::uint64_t before = now_ms();
  const fs::path folder = crashes / "new" / "folder";
  const auto path =
      crash::write(folder, *json(R"({"time_ms":"soon","kind":"unclean","build":"b"})").object());
  const std::uint64_t after = now_ms();
  ASSERT_TRUE(path) << path.error().to_string();
  const auto n = report_number(path->filename().string());
  ASSERT_TRUE(n);
  EXPECT_GE(*n, before);
  EXPECT_LE(*n, after);
  EXPECT_EQ(slurp(*path), fmt::format(R"({{"build":"b","kind":"unclean","time_ms":{}}})", *n));
}

// With the new report there are 13, so three must go: 10, 20 and 30. The new one stays although
// its number is the lowest, because a report just written must not be removed by its own clean-up.
// Files that are not reports neither count nor go.
TEST_F(CrashReports, WriteKeepsTenReports) {
  for (int n = 1; n <= 12; ++n) write(crashes / fmt::format("crash-{}.json", n * 10), "{}");
  write(crashes / "notes.txt", "kept");
  ASSERT_TRUE(crash::write(crashes, *json(R"({"time_ms":5})").object()));
  std::vector<fs::path> expected = {crashes / "crash-5.json"};
  for (int n = 4; n <= 12; ++n) expected.push_back(crashes / fmt::format("crash-{}.json", n * 10));
  EXPECT_EQ(files(crashes), expected);
  EXPECT_TRUE(fs::exists(crashes / "notes.txt"));
}

// The fallback text has no "time_ms", so the time is left only in the file name.
TEST_F(CrashReports, WriteStoresAFittedReport) {
  Object big = *json(R"({"kind":"panic","time_ms":7})").object();
  big.push_back({"stack", Value(std::string(300000, 's'))});
  const auto path = crash::write(crashes, big);
  ASSERT_TRUE(path);
  EXPECT_EQ(slurp(*path), R"({"kind":"panic","trimmed":true})");
}

// Unlike install_id, write wraps the system's error: the message names the folder and the system's
// error becomes the cause.
TEST_F(CrashReports, WriteWhereNoFolderCanBeMade) {
  write(root / "file", "x");
  auto r = crash::write(root / "file" / "crashes", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "cannot make " + (root / "file" / "crashes").string());
  ASSERT_NE(r.error().cause(), nullptr);
  EXPECT_EQ(r.error().cause()->kind(), tovik::Kind::system_io);
}

}  // namespace
}  // namespace tovik_update::crash
