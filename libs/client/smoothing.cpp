#include "client/smoothing.hpp"

#include <algorithm>
#include <cmath>

namespace tovik_client::smoothing {
namespace {

constexpr float kLargestStep = 0.25f;      // a long pause moves the bar no more than this would
constexpr float kTimeConstant = 0.18f;     // of the exponential approach
constexpr float kCreepIncomplete = 0.35f;  // fractions per second added while incomplete
constexpr float kCreepComplete = 4.0f;     // and once the target is reached

}  // namespace

void ShownProgress::set(float fraction) {
  const float v = std::isfinite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 0.0f;
  target = std::max(target, v);
}

float ShownProgress::step(float seconds) {
  if (!(target - shown > 0.0f)) return shown;
  const float dt = std::clamp(seconds, 0.0f, kLargestStep);
  const float k = 1.0f - std::exp(-dt / kTimeConstant);
  const float creep = target >= 1.0f ? kCreepComplete : kCreepIncomplete;
  const float approach = k * (target - shown);
  const float eased = shown + approach;
  const float next = dt * creep + eased;
  shown = std::min(next, target);
  return shown;
}

}  // namespace tovik_client::smoothing
