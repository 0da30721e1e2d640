/*
 * Checks peek_json() and find_member(): which texts are accepted, how values are decoded, and how
 * deep nesting may go. Two outcomes are kept apart: an empty optional means that the text is not
 * valid JSON, while an empty member list means a valid value that is no object.
 */
#include "launcher-choice/json_peek.hpp"

#include <gtest/gtest.h>

namespace tovik_launcher_choice {
namespace {

// A missing member and one of another kind both come back as std::monostate. The value is returned
// as a copy because the member list it points into ends with this function.
JsonValue version_of(std::string_view text) {
  const auto members = peek_json(text);
  EXPECT_TRUE(members) << text;
  if (!members) return {};
  const JsonValue* v = find_member(*members, "version");
  return v ? *v : JsonValue{};
}

TEST(JsonPeek, OnlyPlainNonNegativeIntegersThatFit64BitsAreNumbers) {
  const std::pair<std::string_view, JsonValue> cases[] = {
      {R"({"version":15})", std::uint64_t{15}},
      {" \r\n\t{ \"version\" : 0 } \n", std::uint64_t{0}},
      {R"({"version":18446744073709551615})", std::uint64_t{18446744073709551615u}},
      {R"({"version":18446744073709551616})", std::monostate()},
      {R"({"version":-1})", std::monostate()},
      {R"({"version":-0})", std::monostate()},
      {R"({"version":15.0})", std::monostate()},
      {R"({"version":1e2})", std::monostate()},
      {R"({"version":1E+2})", std::monostate()},
      {R"({"version":"15"})", std::string("15")},
      {R"({"version":null})", std::monostate()},
      {R"({"version":[15]})", std::monostate()},
      {R"({"version":1,"version":2})", std::uint64_t{2}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(version_of(text), expected) << text;
}

TEST(JsonPeek, StringsAreDecoded) {
  const auto members = peek_json(R"({"b":"\u00e9\ud83d\ude00\n\/\"\\ \t","x":{"b":"inner"}})");
  ASSERT_TRUE(members);
  ASSERT_EQ(members->size(), 2u);
  EXPECT_EQ(*find_member(*members, "b"), JsonValue(std::string("\u00e9\U0001F600\n/\"\\ \t")));
  EXPECT_EQ(*find_member(*members, "x"), JsonValue());
}

TEST(JsonPeek, OtherTopLevelValuesHaveNoMembers) {
  for (std::string_view text : {R"([{"version":1}])", "7", R"("text")", "null", "true"}) {
    const auto members = peek_json(text);
    ASSERT_TRUE(members) << text;
    EXPECT_TRUE(members->empty()) << text;
  }
}

TEST(JsonPeek, AnythingButExactlyOneValueIsRefused) {
  // Besides broken structure, the list covers leading zeros, lone surrogates, a raw control
  // character in a string, and a form feed, which is not JSON white space.
  const std::string_view cases[] = {
      "",
      " ",
      "\xEF\xBB\xBF{}",
      "{} x",
      "{}{}",
      "01",
      "{\"a\":01}",
      "{\"a\":1,}",
      "[1,]",
      "[1 2]",
      "{'a':1}",
      "{\"a\" 1}",
      "{\"a\":}",
      "{a:1}",
      "\"\\ud800\"",
      "\"\\udc00\"",
      "\"\\ud800\\u0041\"",
      "\"a\x01\"",
      "\"\\x\"",
      "\"\\u12g4\"",
      "\"open",
      "1.",
      ".5",
      "1e",
      "-",
      "+1",
      "tru",
      "nul",
      "NaN",
      "{\"a\":1",
      "[",
      "\f{}",
  };
  for (std::string_view text : cases) EXPECT_FALSE(peek_json(text)) << text;
}

TEST(JsonPeek, NestingStopsAt127Levels) {
  const auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_TRUE(peek_json(nested(127)));
  EXPECT_FALSE(peek_json(nested(128)));
  EXPECT_FALSE(peek_json(nested(40000)));
  // The object is a level too: with 126 arrays inside it the depth is 127, with 127 arrays it is
  // 128.
  EXPECT_TRUE(peek_json("{\"a\":" + nested(126) + "}"));
  EXPECT_FALSE(peek_json("{\"a\":" + nested(127) + "}"));
}

}  // namespace
}  // namespace tovik_launcher_choice
