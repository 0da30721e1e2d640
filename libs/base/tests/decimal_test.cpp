/*
 * Runs parse_decimal over tables of accepted and rejected text for a 16-bit type, then over the
 * top of the 64-bit range. A result is either the number or nullopt, so overflow, empty text and
 * foreign characters all look the same to a caller. Each failed row prints its text, which tells
 * the rows of a table apart.
 */
#include "base/decimal.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace tovik {
namespace {

TEST(ParseDecimal, DigitsOnlyWithinTheType) {
  struct Case {
    std::string_view text;
    std::optional<std::uint16_t> expected;
  };
  const Case cases[] = {
      {"0", 0},
      {"443", 443},
      {"00080", 80},
      {"65535", 65535},
      {"65536", std::nullopt},
      {"", std::nullopt},
      {"+1", std::nullopt},
      {"-1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"0x10", std::nullopt},
      {"1.5", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_decimal<std::uint16_t>(c.text), c.expected) << c.text;
}

// Plus::allowed admits one sign in front of the digits; a sign alone, a doubled sign or a minus
// still gives nullopt.
TEST(ParseDecimal, OneLeadingPlusWhereAllowed) {
  struct Case {
    std::string_view text;
    std::optional<std::uint16_t> expected;
  };
  const Case cases[] = {
      {"+1", 1},
      {"1", 1},
      {"+00080", 80},
      {"+65535", 65535},
      {"+65536", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"+-1", std::nullopt},
      {"-1", std::nullopt},
      {"+ 1", std::nullopt},
      {"1+", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_decimal<std::uint16_t>(c.text, Plus::allowed), c.expected) << c.text;
}

// The second number is UINT64_MAX + 1, so the overflow check cannot rely on a wider built-in type.
TEST(ParseDecimal, WholeRangeOfSixtyFourBits) {
  EXPECT_EQ(parse_decimal<std::uint64_t>("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(parse_decimal<std::uint64_t>("18446744073709551616"), std::nullopt);
}

}  // namespace
}  // namespace tovik
