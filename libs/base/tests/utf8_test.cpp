#include "base/utf8.hpp"

#include <gtest/gtest.h>

namespace tovik::utf8 {
namespace {

TEST(Utf8, Validity) {
  struct Case {
    std::string_view text;
    bool ok;
  } cases[] = {
      {"", true},
      {"plain ascii", true},
      {"caf\xC3\xA9", true},
      {"\xF0\x9F\x98\x80", true},   // U+1F600
      {"\xC0\xAF", false},          // overlong '/'
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate U+D800
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xC3", false},              // truncated
      {"\x80", false},              // lone continuation
      {"\xFF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid(c.text), c.ok) << testing::PrintToString(std::string(c.text));
}

TEST(Utf8, LossyReplacesMaximalSubparts) {
  EXPECT_EQ(lossy("ok"), "ok");
  EXPECT_EQ(lossy("a\xFF"
                  "b"),
            "a\xEF\xBF\xBD"
            "b");
  // A truncated three-byte sequence is one replacement, not two.
  EXPECT_EQ(lossy("\xE2\x82x"), "\xEF\xBF\xBDx");
  // A surrogate's bytes: ED is a valid start but A0 is out of its range.
  EXPECT_EQ(lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(lossy("\xF0\x9F\x98"), "\xEF\xBF\xBD");
}

TEST(Utf8, TrimRemovesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim("  x  "), "x");
  EXPECT_EQ(trim("\t\n x y \r"), "x y");
  EXPECT_EQ(trim("\xC2\xA0"
                 "12\xE3\x80\x80"),
            "12");  // NBSP and ideographic space
  EXPECT_EQ(trim("\xE2\x80\x8B"
                 "1"),
            "\xE2\x80\x8B"
            "1");  // zero width space is not White_Space
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim("\xC3\xA9"), "\xC3\xA9");
}

TEST(Utf8, AppendRoundTrips) {
  for (char32_t c : {U'a', U'\u00E9', U'\u20AC', U'\U0001F600'}) {
    std::string s;
    append(s, c);
    std::size_t n = 0;
    ASSERT_EQ(decode(s, n), c);
    EXPECT_EQ(n, s.size());
  }
}

}  // namespace
}  // namespace tovik::utf8
