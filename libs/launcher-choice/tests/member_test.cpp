/*
 * Checks member() on documents from tovik_json::parse(), with nearly the same version table as the
 * tests of peek_json(), so that both readers agree on what counts as a version.
 */
#include <gtest/gtest.h>

#include "json/parse.hpp"
#include "launcher-choice/choice.hpp"

namespace tovik_launcher_choice {
namespace {

// The version as the shell sees it: only a plain non-negative integer that
// fits 64 bits counts; the last of repeated members wins.
std::optional<std::uint64_t> version_of(std::string_view text) {
  const auto document = tovik_json::parse(text);
  // Unparsable text fails the test here, so an expected nullopt in the table stands for a missing
  // or unsuitable value, not for broken JSON.
  EXPECT_TRUE(document) << text;
  if (!document) return std::nullopt;
  const tovik_json::Value* v = member(*document, "version");
  if (v == nullptr || v->u64() == nullptr) return std::nullopt;
  return *v->u64();
}

TEST(Member, OnlyPlainNonNegativeIntegersAreVersions) {
  // The last member wins even when it is unusable: 2 followed by "x" gives none instead of falling
  // back to 2. A version inside a nested object is not found.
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
}

TEST(Member, OtherTopLevelValuesHaveNoMembers) {
  for (std::string_view text : {R"([{"version":1}])", "7", R"("version")", "null", "true"}) {
    EXPECT_EQ(member(tovik_json::parse(text).value(), "version"), nullptr) << text;
  }
}

}  // namespace
}  // namespace tovik_launcher_choice
