/*
 * Checks a progress value that eases towards a goal: set() moves only the target, and
 * step(seconds) moves shown towards it and returns it. Between them the tests pin the range, the
 * speed and the rule that neither value goes backwards.
 */
#include "client/smoothing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tovik_client::smoothing {
namespace {

TEST(ShownProgress, TargetOnlyRisesAndIgnoresNonFiniteValues) {
  ShownProgress p;
  p.set(0.8f);
  p.set(0.5f);
  EXPECT_EQ(p.target, 0.8f);
  // Infinity is ignored, not clamped to 1, whereas the finite 7.0 below is clamped.
  for (float v : {-3.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                  -std::numeric_limits<float>::infinity()}) {
    p.set(v);
    EXPECT_EQ(p.target, 0.8f) << v;
  }
  p.set(7.0f);
  EXPECT_EQ(p.target, 1.0f);
  EXPECT_EQ(p.shown, 0.0f);
}

TEST(ShownProgress, ApproachesACompleteTargetQuickly) {
  ShownProgress p;
  p.set(1.0f);
  const float first = p.step(0.1f);
  // A linear part, 0.4, plus an exponential part, about 0.426. The second step has only 0.174
  // left, less than the linear part alone, so it lands exactly on 1.0.
  EXPECT_NEAR(first, 0.1f * 4.0f + (1.0f - std::exp(-0.1f / 0.18f)), 1e-6f);
  EXPECT_NEAR(first, 0.826f, 1e-3f);
  EXPECT_EQ(p.step(0.1f), 1.0f);
}

TEST(ShownProgress, LongPausesCountAsAQuarterSecond) {
  ShownProgress a, b;
  a.set(0.5f);
  b.set(0.5f);
  EXPECT_EQ(a.step(1.0f), b.step(0.25f));
  // At 4.0 a second, 0.25 s would cover the whole 0.5, so 0.463 shows that an incomplete target is
  // approached more slowly.
  EXPECT_NEAR(a.shown, 0.463f, 1e-3f);
}

TEST(ShownProgress, NegativeTimeAndReachedTargetsMoveNothing) {
  ShownProgress p;
  p.set(0.5f);
  EXPECT_EQ(p.step(-2.0f), 0.0f);
  p.shown = 0.5f;
  EXPECT_EQ(p.step(10.0f), 0.5f);
  EXPECT_EQ(p.step(std::numeric_limits<float>::quiet_NaN()), 0.5f);
}

TEST(ShownProgress, NeverPassesTheTargetOrFallsBack) {
  ShownProgress p;
  float last = 0.0f;
  const float targets[] = {0.1f, 0.1f, 0.3f, 0.2f, 0.9f, 0.5f, 1.0f, 1.0f};
  for (float t : targets) {
    p.set(t);
    const float shown = p.step(0.05f);
    EXPECT_GE(shown, last);
    EXPECT_LE(shown, p.target);
    last = shown;
  }
}

}  // namespace
}  // namespace tovik_client::smoothing
