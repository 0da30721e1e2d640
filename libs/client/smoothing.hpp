#pragma once

namespace tovik_client::smoothing {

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
  // Moves `shown` towards the target by `seconds` (at most 0.25 s count) and
  // returns it.
  float step(float seconds);
};

}  // namespace tovik_client::smoothing
