#include "platform/random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace tovik::platform {
namespace {

TEST(Random, FillsLargeBuffersAndDiffersBetweenCalls) {
  // More than one getrandom call may be needed for a buffer this size.
  std::vector<std::uint8_t> a(100'000), b(100'000);
  ASSERT_TRUE(random_bytes(a));
  ASSERT_TRUE(random_bytes(b));
  EXPECT_NE(a, b);
  // A buffer left untouched would stay all zero.
  const auto zeros = std::count(a.begin(), a.end(), std::uint8_t{0});
  EXPECT_LT(zeros, 1000);
}

TEST(Random, EmptySpanSucceeds) {
  std::array<std::uint8_t, 0> none;
  EXPECT_TRUE(random_bytes(none));
}

}  // namespace
}  // namespace tovik::platform
