/*
 * Exercises the log of ended sessions, sessions.jsonl, by writing files into the test's crash
 * folder and reading them back. The path under test runs from end, which appends a record, trims
 * the history and removes session.json, to sessions, which reads the surviving lines oldest first,
 * and clear_sessions, which deletes the log. Reading and writing share the same limits of 1024
 * bytes a line, 1000 records and history_bytes for the file, so much of the code builds content
 * that sits exactly on a limit or just past it.
 */
#include "update/crash/session_history.hpp"

#include <gtest/gtest.h>

#include "json/parse.hpp"
#include "json/write.hpp"
#include "update/crash/files.hpp"
#include "update/crash/session.hpp"
#include "update/crash/tests/crash_folder.hpp"

namespace tovik_update::crash {
namespace {

using testing::CrashFolder;
using tovik_json::Value;
namespace fs = std::filesystem;

using History = CrashFolder;

// Builds a record as the writer would print it, with keys in name order, so it can serve as both
// input and expected output. The one number fills both times: line(1) gives
// {"build":"b","end":"unclean","ended_ms":1,"started_ms":1}. A non-empty `extra` must bring its
// own trailing comma, and its key must sort between "ended_ms" and "started_ms" for the text to
// survive a read unchanged.
std::string line(std::uint64_t started, std::string_view extra = "") {
  return fmt::format(R"({{"build":"b","end":"unclean","ended_ms":{0},{1}"started_ms":{0}}})", started, extra);
}

std::vector<std::string> texts(const std::vector<Value>& values) {
  std::vector<std::string> out;
  for (const auto& v : values) out.push_back(tovik_json::to_string(v));
  return out;
}

TEST_F(History, EndRecordsTheSessionAndRemovesItsFile) {
  // The content is no valid session on purpose: end takes the session from its argument and
  // removes the file whatever it holds.
  write(crashes / "session.json", "{}");
  const Session s{"b17", 1000, std::nullopt};
  ASSERT_TRUE(end(crashes, s, "unclean", 5000));
  EXPECT_EQ(slurp(crashes / "sessions.jsonl"),
            "{\"build\":\"b17\",\"end\":\"unclean\",\"ended_ms\":5000,\"started_ms\":1000}\n");
  EXPECT_FALSE(fs::exists(crashes / "session.json"));
  EXPECT_FALSE(fs::exists(crashes / "sessions.part"));

  // Covers three things at once: the quote in the build must come out escaped, the end time 8000
  // is raised to the start 9000, and the perf keys are written in name order, so height (2) comes
  // before width (1).
  const Session later{"b\"18", 9000, Perf{"G", "hi", 1, 2, 3, 4, 5, 6}};
  ASSERT_TRUE(end(crashes, later, "gpu_lost", 8000));
  EXPECT_EQ(
      texts(sessions(crashes)),
      (std::vector<std::string>{
          R"({"build":"b17","end":"unclean","ended_ms":5000,"started_ms":1000})",
          R"({"build":"b\"18","end":"gpu_lost","ended_ms":9000,"perf":{"gpu":"G","height":2,"minutes":3,"p50_us":4,"p95_us":5,"p99_us":6,"tier":"hi","width":1},"started_ms":9000})",
      }));
}

// Found by fuzzing: a session.json within its cap whose GPU name is long in
// bytes made a history line over history_line_bytes, which the next read
// passed over, losing the session.
TEST_F(History, ALongPerfIsLeftOutRatherThanTheSession) {
  // 200 characters of 4 bytes each pass the limit of 200 characters uncut, yet take 800 bytes. The
  // session file below is then 996 bytes and within its cap, while the history line would add
  // "end" and "ended_ms" (41 bytes) and reach 1037, over the 1024 a line may have.
  std::string gpu;
  for (int i = 0; i < 200; ++i) gpu += "\U0001F600";
  const std::string file = R"({"build":")" + std::string(40, 'b') +
                           R"(","started_ms":1766000000000,"perf":{"gpu":")" + gpu +
                           R"(","tier":"high","width":1920,"height":1080,"minutes":12,"p50_us":16000,)" +
                           R"("p95_us":20000,"p99_us":33000}})";
  ASSERT_LE(file.size(), max_session_file_bytes);
  write(crashes / "session.json", file);
  const std::optional<Session> session = open_session(crashes);
  // Without this check the test could pass for the wrong reason, with the perf already dropped
  // while parsing rather than by end.
  ASSERT_TRUE(session && session->perf);

  ASSERT_TRUE(end(crashes, *session, "unclean", 1766000005000));
  const std::vector<Value> records = sessions(crashes);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(tovik_json::to_string(records.front()),
            R"({"build":")" + std::string(40, 'b') +
                R"(","end":"unclean","ended_ms":1766000005000,"started_ms":1766000000000})");

  // A perf that fits is still kept beside it.
  const Session short_gpu{"b2", 7, Perf{"G", "hi", 1, 2, 3, 4, 5, 6}};
  ASSERT_TRUE(end(crashes, short_gpu, "unclean", 8));
  ASSERT_EQ(sessions(crashes).size(), 2u);
  EXPECT_NE(sessions(crashes).back().find("perf"), nullptr);
}

TEST_F(History, ReadingKeepsOnlySessionLines) {
  std::string content;
  // The carriage return of a Windows line end must not spoil the record, nor may it show up in the
  // text read back.
  content += line(1) + "\r\n";
  content += "\n";
  content += "not json\n";
  content += R"({"build":"b","end":"x"})"
             "\n";                                                           // no started_ms
  content += line(2, R"("pad":")" + std::string(1024, 'p') + "\",") + "\n";  // over 1024 bytes
  // Shows that "end" is not required, that unknown keys are kept, that the last of two equal keys
  // wins and that the keys come back in name order.
  content += R"({"started_ms":3,"zz":1,"build":"b","zz":2})"
             "\n";
  // A byte that is not valid UTF-8 is replaced by U+FFFD instead of costing the whole record.
  content += "{\"build\":\"b\xff\",\"started_ms\":4}\n";
  content += line(5) + "\r";
  write(crashes / "sessions.jsonl", content);
  EXPECT_EQ(texts(sessions(crashes)), (std::vector<std::string>{
                                          line(1),
                                          R"({"build":"b","started_ms":3,"zz":2})",
                                          "{\"build\":\"b\uFFFD\",\"started_ms\":4}",
                                          line(5),
                                      }));
}

TEST_F(History, ALineOfExactly1024BytesIsKept) {
  // The record is measured with an empty pad first and then filled up: `base` is 66 bytes, so 958
  // more make exactly 1024.
  const std::string base = line(7, R"("pad":"",)");
  const std::string exact = line(7, R"("pad":")" + std::string(1024 - base.size(), 'p') + "\",");
  ASSERT_EQ(exact.size(), 1024u);
  write(crashes / "sessions.jsonl", exact);
  EXPECT_EQ(sessions(crashes).size(), 1u);
}

TEST_F(History, AMissingOrOversizedFileReadsAsEmpty) {
  EXPECT_TRUE(sessions(crashes).empty());
  // Each line is a good record by itself, so an empty result can only come from the size of the
  // whole file, which the loop takes just past history_bytes.
  std::string content;
  while (content.size() <= history_bytes) content += line(content.size()) + "\n";
  write(crashes / "sessions.jsonl", content);
  EXPECT_TRUE(sessions(crashes).empty());
}

TEST_F(History, EndKeepsTheNewest1000Records) {
  std::string content;
  for (int i = 1; i <= 1000; ++i) content += line(i) + "\n";
  // The damaged line does not count towards the 1000 records, and it disappears once end rewrites
  // the file from the records it could read.
  content += "damaged\n";
  write(crashes / "sessions.jsonl", content);
  ASSERT_EQ(sessions(crashes).size(), 1000u);
  // This is record 1001, so line(1) has to go: kept[i] is then line(i + 2), which puts line(1000)
  // at index 998 and the new record last.
  ASSERT_TRUE(end(crashes, Session{"b", 2000, std::nullopt}, "panic", 1));
  const auto kept = texts(sessions(crashes));
  ASSERT_EQ(kept.size(), 1000u);
  EXPECT_EQ(kept.front(), line(2));
  EXPECT_EQ(kept[998], line(1000));
  EXPECT_EQ(kept.back(), R"({"build":"b","end":"panic","ended_ms":2000,"started_ms":2000})");
  EXPECT_EQ(slurp(crashes / "sessions.jsonl").find("damaged"), std::string::npos);
}

TEST_F(History, EndNeverWritesMoreThanAReadTakes) {
  // 999 records of 1024 bytes (1,023,975 bytes with their line ends) are a
  // history that reads in full; one more record would push the file over
  // the read cap, and the next read would then find no history at all.
  std::string content;
  for (int i = 1; i <= 999; ++i) {
    const std::string base = line(1'000'000 + i, R"("pad":"",)");
    content += line(1'000'000 + i, R"("pad":")" + std::string(1024 - base.size(), 'p') + "\",") + "\n";
  }
  ASSERT_EQ(content.size(), 999u * 1025u);
  write(crashes / "sessions.jsonl", content);
  ASSERT_EQ(sessions(crashes).size(), 999u);

  // The new record takes 58 bytes with its line end. Dropping the oldest 1025 bytes makes room for
  // it, so the count stays at 999 and the first record left is 1'000'002.
  ASSERT_TRUE(end(crashes, Session{"b", 5, std::nullopt}, "unclean", 6));
  EXPECT_LE(fs::file_size(crashes / "sessions.jsonl"), history_bytes);
  const auto kept = sessions(crashes);
  ASSERT_EQ(kept.size(), 999u);
  EXPECT_EQ(*kept.front().find("started_ms")->u64(), 1'000'002u);
  EXPECT_EQ(*kept.back().find("started_ms")->u64(), 5u);

  // And so on for every later session: the oldest records make room.
  for (std::uint64_t i = 0; i < 3; ++i)
    ASSERT_TRUE(end(crashes, Session{"b", 10 + i, std::nullopt}, "unclean", 0));
  EXPECT_LE(fs::file_size(crashes / "sessions.jsonl"), history_bytes);
  const auto later = sessions(crashes);
  ASSERT_FALSE(later.empty());
  EXPECT_EQ(*later.back().find("started_ms")->u64(), 12u);
}

TEST_F(History, ASessionNeverEndsBeforeItStarted) {
  // An end time before the start, as a clock set back would give, is raised to the start, so a
  // session's length cannot come out negative.
  ASSERT_TRUE(end(crashes, Session{"b", 9000, std::nullopt}, "unclean", 100));
  EXPECT_EQ(*sessions(crashes).at(0).find("ended_ms")->u64(), 9000u);
}

TEST_F(History, AFailedWriteKeepsTheSession) {
  write(crashes / "session.json", "{}");
  // A folder with something in it cannot be replaced by a file, which makes the write fail.
  fs::create_directories(crashes / "sessions.jsonl" / "in-the-way");
  auto r = end(crashes, Session{"b", 1, std::nullopt}, "unclean", 2);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "cannot write " + (crashes / "sessions.jsonl").string());
  // session.json may go only after the history is written; removed any earlier, a failed write
  // would lose the session for good.
  EXPECT_TRUE(fs::exists(crashes / "session.json"));
}

TEST_F(History, ClearSessions) {
  // Having nothing to clear counts as success.
  EXPECT_TRUE(clear_sessions(crashes));
  write(crashes / "sessions.jsonl", line(1) + "\n");
  EXPECT_TRUE(clear_sessions(crashes));
  EXPECT_FALSE(fs::exists(crashes / "sessions.jsonl"));
  auto r = clear_sessions(root / "file-not-folder" / "x");
  EXPECT_TRUE(r);
  // A folder that holds something, in the file's place, cannot be removed.
  fs::create_directories(root / "blocked" / "sessions.jsonl" / "in-the-way");
  auto blocked = clear_sessions(root / "blocked");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind(), tovik::Kind::system_io);
  EXPECT_EQ(blocked.error().cause(), nullptr);
}

}  // namespace
}  // namespace tovik_update::crash
