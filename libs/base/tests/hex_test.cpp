/*
 * Checks the hex helpers one character at a time and then on whole strings. One table drives
 * digit_value, is_digit and is_lower_digit together, so the three cannot drift apart: a value of
 * -1 must mean that is_digit is false.
 */
#include "base/hex.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tovik::hex {
namespace {

// The neighbours of each digit range in ASCII are where a hand-written range
// check goes wrong.
TEST(HexDigit, BothCasesAndTheirNeighbours) {
  struct Case {
    char c;
    int value;
    bool lower;
  };
  const Case cases[] = {
      {'0', 0, true},   {'9', 9, true},   {'a', 10, true},   {'f', 15, true},  {'A', 10, false},
      {'F', 15, false}, {'/', -1, false}, {':', -1, false},  {'`', -1, false}, {'g', -1, false},
      {'@', -1, false}, {'G', -1, false}, {'\0', -1, false}, {'x', -1, false}, {'\xff', -1, false},
  };
  for (const Case& c : cases) {
    // The character is printed as an int because several rows are unprintable.
    EXPECT_EQ(digit_value(c.c), c.value) << int(c.c);
    EXPECT_EQ(is_digit(c.c), c.value >= 0) << int(c.c);
    EXPECT_EQ(is_lower_digit(c.c), c.lower) << int(c.c);
  }
}

TEST(HexDecode, EitherCaseAndNothingForOddOrForeign) {
  EXPECT_EQ(decode("00fFa9"), (std::vector<std::uint8_t>{0x00, 0xff, 0xa9}));
  EXPECT_EQ(decode(""), std::vector<std::uint8_t>{});
  EXPECT_EQ(decode("abc"), std::nullopt);
  EXPECT_EQ(decode("0g"), std::nullopt);
  // The explicit length fixes the input at two bytes; encode writes lower case.
  EXPECT_EQ(encode(std::string_view("\x01\xab", 2)), "01ab");
}

}  // namespace
}  // namespace tovik::hex
