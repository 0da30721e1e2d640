/*
 * Covers the way from the game's session.json to a Session. open_session reads the file under a
 * size cap and hands the JSON to Session::parse, which insists on a build and a start time but
 * drops a bad perf without losing the session. Perf::bounded cuts texts and caps numbers, and
 * Perf::json writes the result back out. The tables pair input with the expected outcome, where
 * nullopt means refused.
 */
#include "update/crash/session.hpp"

#include <gtest/gtest.h>

#include "json/parse.hpp"
#include "json/write.hpp"
#include "update/crash/tests/crash_folder.hpp"

namespace tovik_update::crash {
namespace {

using testing::CrashFolder;
using tovik_json::Value;
namespace fs = std::filesystem;

Value json(std::string_view text) { return tovik_json::parse(text).value(); }

const char* const full_perf =
    R"({"gpu":"G","tier":"high","width":1920,"height":1080,"minutes":5,"p50_us":1,"p95_us":2,"p99_us":3})";

TEST(SessionParse, BuildAndStartAreRequired) {
  struct Case {
    std::string text;
    std::optional<Session> session;
  };
  const std::string long_build(70, 'b');
  // The start time must be written as a plain unsigned integer, so 5.0 and 5e0 are refused
  // although they equal 5. An overlong build is cut to 64 characters rather than refused, an empty
  // one is accepted, and the last of two equal keys wins.
  const Case cases[] = {
      {R"({"build":")" + long_build + R"(","started_ms":5})", Session{std::string(64, 'b'), 5, std::nullopt}},
      {R"({"started_ms":18446744073709551615,"build":"","other":[1]})",
       Session{"", 18446744073709551615u, {}}},
      {R"({"build":"b","started_ms":5.0})", std::nullopt},
      {R"({"build":"b","started_ms":"5"})", std::nullopt},
      {R"({"build":"b","started_ms":-5})", std::nullopt},
      {R"({"build":"b","started_ms":5e0})", std::nullopt},
      {R"({"build":7,"started_ms":5})", std::nullopt},
      {R"({"started_ms":5})", std::nullopt},
      {R"({"build":"b"})", std::nullopt},
      {R"(["b",5])", std::nullopt},
      {R"({"build":"a","build":"b","started_ms":1,"started_ms":2})", Session{"b", 2, {}}},
  };
  for (const auto& c : cases) EXPECT_EQ(Session::parse(json(c.text)), c.session) << c.text;
}

TEST(SessionParse, BuildIsCutByCharacters) {
  std::string build;
  // Each character takes 2 bytes, so the limit of 64 characters leaves 128 bytes. A cut at 64
  // bytes would keep only half of them.
  for (int i = 0; i < 70; ++i) build += "\u00e9";
  const auto s = Session::parse(json(R"({"build":")" + build + R"(","started_ms":1})"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->build, build.substr(0, 128));
}

TEST(SessionParse, APerfThatDoesNotFitIsDroppedAlone) {
  // The first width is 2^32, one more than 32 bits hold. A number that does not fit its type drops
  // the whole perf, while one that fits but is too large is only capped, as PerfIsBounded shows.
  const std::string broken[] = {
      R"({"gpu":"G","tier":"high","width":4294967296,"height":1,"minutes":1,"p50_us":1,"p95_us":2,"p99_us":3})",
      R"({"gpu":"G","tier":"high","height":1,"minutes":1,"p50_us":1,"p95_us":2,"p99_us":3})",
      R"({"gpu":1,"tier":"high","width":1,"height":1,"minutes":1,"p50_us":1,"p95_us":2,"p99_us":3})",
      R"({"gpu":"G","tier":"high","width":1,"height":-1,"minutes":1,"p50_us":1,"p95_us":2,"p99_us":3})",
      R"([1])",
      R"(null)",
  };
  for (const auto& perf : broken) {
    const auto s = Session::parse(json(R"({"build":"b","started_ms":1,"perf":)" + perf + "}"));
    ASSERT_TRUE(s) << perf;
    EXPECT_EQ(s->perf, std::nullopt) << perf;
  }
  const auto s =
      Session::parse(json(std::string(R"({"build":"b","started_ms":1,"perf":)") + full_perf + "}"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->perf, (Perf{"G", "high", 1920, 1080, 5, 1, 2, 3}));
}

TEST(SessionParse, PerfIsBounded) {
  // The doubled backslash leaves an escape for the JSON parser, which turns it into a tab. The tab
  // is removed before the text is cut to 200 characters, so 120 g and 80 h remain; cutting first
  // would leave 79 h.
  const std::string gpu = std::string(120, 'g') + "\\t" + std::string(129, 'h');
  const auto s = Session::parse(json(
      R"({"build":"b","started_ms":1,"perf":{"gpu":")" + gpu +
      R"(","tier":"ultra-2","width":20000,"height":16384,"minutes":200000,"p50_us":4294967295,"p95_us":60000000,"p99_us":60000001}})"));
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->perf);
  EXPECT_EQ(s->perf->gpu, std::string(120, 'g') + std::string(80, 'h'));
  // Only ASCII letters stay in a tier, so the hyphen and the digit are dropped.
  EXPECT_EQ(s->perf->tier, "ultra");
  EXPECT_EQ(s->perf->width, 16384u);
  EXPECT_EQ(s->perf->height, 16384u);
  EXPECT_EQ(s->perf->minutes, 100000u);
  // The largest 32-bit value still parses and is then capped at 60000000, which p95_us meets
  // exactly and p99_us passes by one.
  EXPECT_EQ(s->perf->p50_us, 60000000u);
  EXPECT_EQ(s->perf->p95_us, 60000000u);
  EXPECT_EQ(s->perf->p99_us, 60000000u);
}

TEST(PerfBounded, TextsAreCleanedAndCut) {
  Perf p;
  // The length 15 is given because the text holds a zero byte, where a plain C string would end.
  // The literal is split so that a letter such as b is not read as part of the hex escape before
  // it. U+0085 and U+009F are control characters and go; U+00A0 is not one and stays.
  p.gpu = std::string(
      "a\x00"
      "b\x1f"
      "c\x7f"
      "d\xc2\x85"
      "e\xc2\x9f"
      "\xc2\xa0"
      "f",
      15);
  p.tier = "AbCdEfGhIj";
  const Perf b = Perf::bounded(p);
  EXPECT_EQ(b.gpu, "abcde\u00a0f");
  EXPECT_EQ(b.tier, "AbCdEfGh");
  std::string wide;
  // At 4 bytes a character, the 200 that are kept make 800 bytes.
  for (int i = 0; i < 250; ++i) wide += "\U0001F600";
  p.gpu = wide;
  p.tier = "\u00e9l1t3-x";
  EXPECT_EQ(Perf::bounded(p).gpu, wide.substr(0, 800));
  EXPECT_EQ(Perf::bounded(p).tier, "ltx");
}

TEST(PerfJson, FieldsInNameOrder) {
  EXPECT_EQ(tovik_json::to_string(Perf::json({"G\"", "hi", 1, 2, 3, 4, 5, 6})),
            R"({"gpu":"G\"","height":2,"minutes":3,"p50_us":4,"p95_us":5,"p99_us":6,"tier":"hi","width":1})");
}

using OpenSession = CrashFolder;

TEST_F(OpenSession, ReadsTheGamesFile) {
  EXPECT_EQ(open_session(crashes), std::nullopt);
  // The leading blank and the final newline are part of the test: white space around the object is
  // allowed.
  write(crashes / "session.json",
        std::string(R"( {"build":"b17","started_ms":42,"perf":)") + full_perf + "}\n");
  EXPECT_EQ(open_session(crashes), (Session{"b17", 42, Perf{"G", "high", 1920, 1080, 5, 1, 2, 3}}));
}

TEST_F(OpenSession, AnythingWrongGivesNothing) {
  // Padding brings the file to an exact size: the closing quote and brace add 2 bytes, so the last
  // case is 1025 bytes and refused, and the write after the loop is 1024 and accepted.
  const std::string padded = R"({"build":"b17","started_ms":42,"pad":")";
  const std::string cases[] = {
      "",
      "{\"build\":\"b17\"",
      R"({"build":"b17","started_ms":42} {})",
      R"({"build":"b17"})",
      padded + std::string(1024 - padded.size() - 1, 'x') + "\"}",  // 1025 bytes
  };
  for (const auto& text : cases) {
    write(crashes / "session.json", text);
    EXPECT_EQ(open_session(crashes), std::nullopt) << text.size();
  }
  write(crashes / "session.json", padded + std::string(1024 - padded.size() - 2, 'x') + "\"}");
  EXPECT_TRUE(open_session(crashes));
}

}  // namespace
}  // namespace tovik_update::crash
