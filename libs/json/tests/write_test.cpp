/*
 * Checks the exact bytes the JSON writer produces: string escapes, numbers at the ends of their
 * ranges, and whole trees in compact and indented form. The tree tests start from parse, so they
 * cover reading and writing together.
 */
#include "json/write.hpp"

#include <gtest/gtest.h>

#include "json/parse.hpp"

namespace tovik_json {
namespace {

TEST(Write, EscapesStringsAsTheWireExpects) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"q\"b\\t\t\x01/\xc3\xa9", R"("q\"b\\t\t\u0001/é")"},
      {std::string("\0\b\n\f\r\x1f\x7f", 7), R"("\u0000\b\n\f\r\u001f)"
                                             "\x7f\""},
      {"\xe2\x80\xa8", "\"\xe2\x80\xa8\""},
  };
  for (const Case& c : cases) {
    std::string out;
    write_string(out, c.text);
    EXPECT_EQ(out, c.json);
  }
}

TEST(Write, Numbers) {
  std::string out;
  write_u64(out, 0);
  out += ' ';
  // Both integer extremes take 20 characters, the longest the integer writers have to hold.
  write_u64(out, UINT64_MAX);
  out += ' ';
  write_i64(out, INT64_MIN);
  out += ' ';
  // The ".0" keeps a whole double from being read back as an integer.
  write_f64(out, 1.0);
  out += ' ';
  write_f64(out, 0.1);
  EXPECT_EQ(out, "0 18446744073709551615 -9223372036854775808 1.0 0.1");
}

TEST(Write, TreeRoundTripsCompact) {
  // The repeated "a" must survive in its place, since members are kept as a list and not merged by
  // name.
  const std::string text = R"({"a":[1,-2,1.5,true,false,null,"x"],"b":{},"a":[]})";
  auto v = parse(" " + text + "\n");
  ASSERT_TRUE(v);
  EXPECT_EQ(to_string(*v), text);
}

TEST(Write, Pretty) {
  auto v = parse(R"({"a":[1,{}],"b":[],"c":{"d":null}})");
  ASSERT_TRUE(v);
  std::string out;
  write_pretty(out, *v);
  EXPECT_EQ(out, "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": [],\n  \"c\": {\n    \"d\": null\n  }\n}");
}

}  // namespace
}  // namespace tovik_json
