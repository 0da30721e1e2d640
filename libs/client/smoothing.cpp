/*
 * Moves a drawn fraction towards the highest one set, by an exponential approach plus a steady
 * creep, and stops at the target.
 */
#include "client/smoothing.hpp"

#include <algorithm>
#include <cmath>

namespace tovik_client::smoothing {
namespace {

constexpr float time_constant_seconds = 0.18f;        // of the exponential approach
constexpr float creep_incomplete_per_second = 0.35f;  // fractions added while incomplete
constexpr float creep_complete_per_second = 4.0f;     // and once the target is reached

}  // namespace

void ShownProgress::set(float fraction) {
  // Infinity also counts as 0, not as 1, and NaN is caught before clamp, which would pass it on.
  const float v = std::isfinite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 0.0f;
  target = std::max(target, v);
}

float ShownProgress::step(float seconds) {
  if (!(target - shown > 0.0f)) return shown;
  const float dt = std::clamp(seconds, 0.0f, largest_step_seconds);
  const float k = 1.0f - std::exp(-dt / time_constant_seconds);
  const float creep = target >= 1.0f ? creep_complete_per_second : creep_incomplete_per_second;
  const float approach = k * (target - shown);
  const float eased = shown + approach;
  // The approach shrinks with the gap, so the creep is what closes it. From 0 to a target of 0.5
  // in 0.1 s: approach 0.213 plus creep 0.035 gives 0.248.
  const float next = dt * creep + eased;
  shown = std::min(next, target);
  return shown;
}

}  // namespace tovik_client::smoothing
