#pragma once

namespace tovik_client::smoothing {

// A long pause moves the bar no more than a step of this many seconds would.
inline constexpr float largest_step_seconds = 0.25f;

// The value a progress bar draws: it only grows and eases towards the real
// fraction, which arrives in jumps and may step back when a stage restarts.
// Each frame: set(real fraction), then step(seconds since the last frame).
// The owner resets it by assigning a new value when the bar shows another
// activity.
struct ShownProgress {
  float shown = 0.0f;   // drawn; 0 <= shown <= target
  float target = 0.0f;  // the highest fraction set so far; <= 1

  // Raises the target; a fraction that is not finite counts as 0.
  void set(float fraction);
  // Moves `shown` towards the target by `seconds` (at most
  // largest_step_seconds count) and returns it.
  float step(float seconds);
};

}  // namespace tovik_client::smoothing
