/*
 * Checks how quote renders text for error messages and how member lookup treats repeated names.
 * The quote tests run tables of input and expected text, one for valid UTF-8 and one for
 * ill-formed bytes. The lookup tests parse a whole document first, so they also depend on how
 * parse sorts numbers into u64, i64 and f64.
 */
#include "json/value.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/utf8.hpp"
#include "json/parse.hpp"

namespace tovik_json {
namespace {

TEST(Quote, EscapesWhatDoesNotPrintAndKeepsTheRest) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  // The text with a NUL inside is built with an explicit length, because construction from a plain
  // literal would stop at the NUL.
  const Case cases[] = {
      {"", R"("")"},
      {"plain b7", R"("plain b7")"},
      {"q\"b\\", R"("q\"b\\")"},
      {std::string("a\0b", 3), R"("a\0b")"},
      {"\t\n\r", R"("\t\n\r")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      // C1 controls, the no-break space and the soft hyphen do not print.
      {"\u0085\u00a0\u00ad", R"("\u{85}\u{a0}\u{ad}")"},
      // A combining mark alone does not print either.
      {"e\u0301", R"("e\u{301}")"},
      {"\u00e9t\u00e9 \u4e2d \U0001F600", "\"\u00e9t\u00e9 \u4e2d \U0001F600\""},
      {"\ufffd", "\"\ufffd\""},
  };
  for (const Case& c : cases) EXPECT_EQ(quote(c.text), c.quoted) << c.quoted;
}

TEST(Quote, BytesThatAreNotUtf8ShowAsReplacementCharacters) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  // One U+FFFD for each maximal ill-formed sequence.
  const Case cases[] = {
      {"\xff", "\"\ufffd\""},
      {"a\xc3", "\"a\ufffd\""},
      {"\xe2\x82z", "\"\ufffdz\""},
      {"\xe2\x82\x22", "\"\ufffd\\\"\""},
      {"\xed\xa0\x80", "\"\ufffd\ufffd\ufffd\""},  // a surrogate
      {"\xc0\xaf", "\"\ufffd\ufffd\""},            // an overlong '/'
      {"\xf4\x90\x80\x80", "\"\ufffd\ufffd\ufffd\ufffd\""},
      {std::string("\x80\0", 2), "\"\ufffd\\0\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quote(c.text), c.quoted) << c.quoted;
    // Holds quote to the same grouping of bad bytes as the lossy conversion: the first two bytes
    // of "\xe2\x82z" make one U+FFFD in both, not two.
    EXPECT_EQ(quote(c.text), quote(tovik::utf8::lossy(c.text))) << c.quoted;
  }
}

// A version as the launcher shell reads one: only a plain non-negative
// integer that fits 64 bits counts; the last of repeated members wins.
std::optional<std::uint64_t> version_of(std::string_view text) {
  const auto document = parse(text);
  // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is recorded here
  // and the next line leaves by hand.
  EXPECT_TRUE(document) << text;
  if (!document) return std::nullopt;
  const Value* v = document->find_last("version");
  if (v == nullptr || v->u64() == nullptr) return std::nullopt;
  return *v->u64();
}

TEST(FindLast, TheLastOfRepeatedMembersCounts) {
  // 18446744073709551616 is one past the u64 maximum and -0 is kept as f64, so neither counts. A
  // last member of the wrong kind hides an earlier good one: 2 followed by "x" gives nullopt, not
  // 2.
  const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
      {R"({"version":15})", 15},
      {" \r\n\t{ \"version\" : 0 } \n", 0},
      {R"({"version":18446744073709551615})", 18446744073709551615u},
      {R"({"version":18446744073709551616})", std::nullopt},
      {R"({"version":-1})", std::nullopt},
      {R"({"version":-0})", std::nullopt},
      {R"({"version":15.0})", std::nullopt},
      {R"({"version":1e2})", std::nullopt},
      {R"({"version":"15"})", std::nullopt},
      {R"({"version":null})", std::nullopt},
      {R"({"version":[15]})", std::nullopt},
      {R"({"version":1,"version":2})", 2},
      {R"({"version":2,"version":"x"})", std::nullopt},
      {R"({"x":{"version":3}})", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(version_of(text), expected) << text;
  // find stops at the first match, so the text that gives 2 above gives 1 here.
  EXPECT_EQ(*parse(R"({"version":1,"version":2})")->find("version")->u64(), 1u);
}

TEST(FindLast, OtherTopLevelValuesHaveNoMembers) {
  // The array holds an object with the wanted name, which shows that the lookup does not descend
  // into elements.
  for (std::string_view text : {R"([{"version":1}])", "7", R"("version")", "null", "true"}) {
    EXPECT_EQ(parse(text).value().find_last("version"), nullptr) << text;
  }
}

}  // namespace
}  // namespace tovik_json
