/*
 * Turns the launcher's update, editor and account states into one bar and paints it with ImGui
 * draw-list calls. Two independent readings feed it: a fraction, which may be absent, and a flag
 * for work of unknown size; when both hold, the sweep is what shows. progress_step combines them
 * once a frame and carries the easing in the caller's Progress, and the resulting Bar then goes to
 * progress_bar, which reserves the room and paints. Painting keeps no state: sweep and shimmer
 * positions follow from the clock value alone.
 */
#include "window/progress.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "window/paint.hpp"
#include "window/palette.hpp"

namespace tovik_window::ui {

namespace {

namespace update = tovik_launcher::update;
namespace editor_state = tovik_launcher::editor_state;
namespace account_state = tovik_launcher::account_state;
using tovik_launcher::Launcher;

constexpr float track_inset_points = 5.0f;
// Also serves as the corner radius, so the 8-point track ends in half circles.
constexpr float track_half_height_points = 4.0f;
constexpr float rim_points = 1.5f;
constexpr float rim_rounding_points = 6.0f;
constexpr float outer_glow_points = 4.0f;
constexpr float inner_glow_points = 2.0f;
constexpr float end_mark_width_points = 2.0f;
constexpr float head_glow_radius_points = 14.0f;
constexpr float head_core_radius_factor = 1.6f;

constexpr float sweep_per_second = 0.6f;
constexpr float sweep_length = 0.22f;
constexpr float shimmer_per_second = 0.55f;
constexpr float shimmer_track_share = 0.12f;
constexpr float shimmer_least_points = 16.0f;
// Keeps the shimmer's colour ramps finite on a degenerate band.
constexpr float least_ramp_points = 0.001f;

constexpr Colour rim_colour = palette::dark_bronze;
constexpr Colour track_colour = palette::well;
constexpr Colour shadow_colour = premultiplied(0, 0, 0, 200);
constexpr Colour outer_glow_colour = palette::outer_glow;
constexpr Colour inner_glow_colour = palette::inner_glow;
constexpr Colour fill_colour = rgb(0xe8893a);
constexpr Colour fill_light_colour = palette::warm_light;
constexpr Colour gloss_colour = premultiplied(115, 104, 76, 115);
constexpr Colour shimmer_colour = premultiplied(82, 74, 54, 82);
constexpr Colour head_glow_colour = premultiplied(121, 92, 46, 128);
constexpr Colour head_core_colour = premultiplied(255, 231, 168, 255);
constexpr Colour end_mark_colour = palette::bronze;

// An unknown total gives 0 instead of a division by zero, and a count that overshoots its total
// stays at 1.
float ratio(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 0.0f;
  return std::min(1.0f, static_cast<float>(done) / static_cast<float>(total));
}

// The order of the tests is the priority: an editor start or download hides whatever the update is
// doing. An account sign-in that is starting has no fraction, so on its own it yields none and
// leaves only the sweep.
std::optional<float> fraction_of(const Launcher& launcher) {
  if (const auto* d = std::get_if<editor_state::Downloading>(&launcher.editor))
    return ratio(d->done, d->total);
  if (std::holds_alternative<editor_state::Starting>(launcher.editor)) return 0.0f;
  if (std::holds_alternative<update::Checking>(launcher.update)) return 0.0f;
  if (const auto* d = std::get_if<update::Downloading>(&launcher.update)) return ratio(d->done, d->total);
  if (std::holds_alternative<update::Restarting>(launcher.update)) return 1.0f;
  if (const auto* r = std::get_if<update::Repairing>(&launcher.update)) return ratio(r->done, r->total);
  return std::nullopt;
}

// Any one source is enough, so an update check turns even an editor download of known size into a
// sweep. States listed here may have a fraction as well; Bar::determinate lets this flag win.
bool indeterminate(const Launcher& launcher) {
  if (std::holds_alternative<update::Checking>(launcher.update)) return true;
  if (const auto* d = std::get_if<update::Downloading>(&launcher.update); d && d->total == 0) return true;
  if (std::holds_alternative<account_state::Starting>(launcher.account)) return true;
  if (std::holds_alternative<editor_state::Starting>(launcher.editor)) return true;
  if (const auto* d = std::get_if<editor_state::Downloading>(&launcher.editor); d && d->total == 0)
    return true;
  return false;
}

// Two keys are equal only while both variants hold the same alternatives, and a repair counts as
// two phases, split by its checking flag.
std::pair<std::size_t, std::size_t> phase_of(const Launcher& launcher) {
  std::size_t update_phase = launcher.update.index();
  if (const auto* r = std::get_if<update::Repairing>(&launcher.update); r && !r->checking) {
    update_phase = repair_download_phase;
  }
  return {update_phase, launcher.editor.index()};
}

// Stays in the range from 0 up to 1 for negative input too: -0.25 gives 0.75, where truncation
// would give -0.25.
float fractional(float x) { return x - std::floor(x); }

// The corners of a rectangle grown by `by` on every side.
ImVec2 up_left(ImVec2 p, float by) { return ImVec2(p.x - by, p.y - by); }
ImVec2 down_right(ImVec2 p, float by) { return ImVec2(p.x + by, p.y + by); }

void fill(ImDrawList* painter, ImVec2 min, ImVec2 max, Colour colour, float rounding = 0.0f) {
  painter->AddRectFilled(min, max, straight(colour), rounding);
}

// A band of light crossing the lit span: it ramps up over its left half and
// down over its right half, clipped to the span between the rounded ends.
void shimmer(ImDrawList* painter, float inner_left, float inner_right, float top, float bottom,
             float track_width, float seconds) {
  const float inner_width = inner_right - inner_left;
  const float band = std::max(shimmer_track_share * track_width, shimmer_least_points);
  if (inner_width <= band / 2.0f) return;
  // The band's left edge runs from one band before the span to one band past it, so the light
  // enters and leaves fully hidden and the wrap is not seen. On a 300-point track the band is 36
  // points; below about 133 points the 16-point minimum takes over.
  const float m =
      (inner_left - band) + fractional(shimmer_per_second * seconds) * (inner_width + 2.0f * band);
  const float q = m + band / 2.0f;

  const auto rising = [&](float x) {
    return blend(transparent, shimmer_colour, (x - m) / std::max(q - m, least_ramp_points));
  };
  // The colours are evaluated at the clipped ends, so clipping cuts the ramp instead of squeezing
  // it. With a 36-point band starting 10 points left of the span, the visible part begins at 10 /
  // 18, about 0.56 of full light.
  const float left_from = std::max(m, inner_left);
  const float left_to = std::min(q, inner_right);
  if (left_to > left_from) {
    gradient_across(painter, ImVec2(left_from, top), ImVec2(left_to, bottom), rising(left_from),
                    rising(left_to));
  }

  const auto falling = [&](float x) {
    return blend(shimmer_colour, transparent, (x - q) / std::max(band / 2.0f, least_ramp_points));
  };
  const float right_from = std::max(q, inner_left);
  const float right_to = std::min(m + band, inner_right);
  if (right_to > right_from) {
    gradient_across(painter, ImVec2(right_from, top), ImVec2(right_to, bottom), falling(right_from),
                    falling(right_to));
  }
}

}  // namespace

// Answers without touching any Progress, and must agree with Bar::drawn() on what progress_step
// returns: both rest on the same two readings.
bool bar_drawn(const Launcher& launcher) {
  return indeterminate(launcher) || fraction_of(launcher).has_value();
}

Bar progress_step(const Launcher& launcher, Progress& progress, std::chrono::steady_clock::time_point now) {
  Bar bar{.indeterminate = indeterminate(launcher)};
  const std::optional<float> fraction = fraction_of(launcher);
  // Without a fraction the easing is forgotten, so the next piece of work starts fresh; the sweep
  // may still be drawn.
  if (!fraction) {
    progress = Progress{};
    return bar;
  }
  const auto key = phase_of(launcher);
  // The reset also clears last_step, so the first step of a new phase eases by zero seconds. The
  // key is stored after the reset, which would otherwise wipe it.
  if (progress.phase != key) {
    progress = Progress{};
    progress.phase = key;
  }
  progress.eased.set(*fraction);
  float seconds = 0.0f;
  if (progress.last_step) {
    // A time earlier than the last step counts as no time passed, so the easing is never stepped
    // backwards.
    seconds = std::max(0.0f, std::chrono::duration<float>(now - *progress.last_step).count());
  }
  progress.last_step = now;
  bar.fraction = true;
  bar.shown = progress.eased.step(seconds);
  return bar;
}

// The glows reach past the given rectangle: with a 10-point height the outer one extends 8 points
// above and below the middle. Later shapes cover earlier ones, so the order of the calls matters.
void paint_bar(ImDrawList* painter, ImVec2 min, ImVec2 max, const Bar& bar, float seconds) {
  const float mid = (min.y + max.y) / 2.0f;
  const ImVec2 track_min(min.x + track_inset_points, mid - track_half_height_points);
  const ImVec2 track_max(max.x - track_inset_points, mid + track_half_height_points);
  const float r = track_half_height_points;
  const float width = track_max.x - track_min.x;

  fill(painter, up_left(track_min, rim_points), down_right(track_max, rim_points), rim_colour,
       rim_rounding_points);
  fill(painter, track_min, track_max, track_colour, r);
  gradient_down(painter, ImVec2(track_min.x + r, track_min.y), ImVec2(track_max.x - r, mid + 0.5f),
                shadow_colour);

  float lo = 0.0f;
  float hi = 0.0f;
  if (bar.determinate()) {
    hi = std::clamp(bar.shown, 0.0f, 1.0f);
  } else {
    // The head is at hi and the tail follows 0.22 of the track behind, held at the left end: after
    // 0.2 seconds the sweep covers 0 to 0.12, after 1 second 0.38 to 0.6.
    hi = fractional(sweep_per_second * seconds);
    lo = std::max(0.0f, hi - sweep_length);
  }
  const float start = track_min.x + width * lo;
  // Anything lit is at least as wide as its two round ends: 1% of a 300-point track would be 3
  // points and becomes 8. At exactly 0, lo equals hi and nothing is lit.
  const float end = std::max(track_min.x + width * hi, start + (lo < hi ? 2.0f * r : 0.0f));

  if (end > start) {
    const ImVec2 span_min(start, track_min.y);
    const ImVec2 span_max(end, track_max.y);
    fill(painter, up_left(span_min, outer_glow_points), down_right(span_max, outer_glow_points),
         outer_glow_colour);
    fill(painter, up_left(span_min, inner_glow_points), down_right(span_max, inner_glow_points),
         inner_glow_colour);
    fill(painter, span_min, span_max, fill_colour, r);

    const float inner_left = start + r;
    const float inner_right = end - r;
    // At the minimum width the two round ends meet and no straight part is left for the gradients.
    const bool inner = inner_right > inner_left;
    if (inner) {
      gradient_across(painter, ImVec2(inner_left, track_min.y), ImVec2(inner_right, track_max.y), fill_colour,
                      fill_light_colour);
    }
    // The gradient stops where the right end begins to curve; this disc carries its final colour
    // over the cap, which the base fill left in the darker one.
    painter->AddCircleFilled(ImVec2(end - r, mid), r, straight(fill_light_colour));
    if (inner) {
      gradient_down(painter, ImVec2(inner_left, track_min.y + 1.0f), ImVec2(inner_right, mid), gloss_colour);
      shimmer(painter, inner_left, inner_right, track_min.y, track_max.y, width, seconds);
    }
    // A full bar has no moving head, so its glow goes out at 1.
    if (hi < 1.0f) {
      glow(painter, end - r, mid, head_glow_radius_points, head_glow_colour);
      glow(painter, end - r, mid, head_core_radius_factor * r, head_core_colour);
    }
  }

  // The end marks come last, so they stay on top where the outer glow reaches them: the track
  // starts 5 points in and the glow spreads 4 of those, over half of the 2-point mark.
  fill(painter, ImVec2(min.x, min.y + 1.0f), ImVec2(min.x + end_mark_width_points, max.y - 1.0f),
       end_mark_colour);
  fill(painter, ImVec2(max.x - end_mark_width_points, min.y + 1.0f), ImVec2(max.x, max.y - 1.0f),
       end_mark_colour);
}

void progress_bar(const Bar& bar) {
  // The position is read before Dummy, which reserves the room and moves the cursor on.
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  ImGui::Dummy(ImVec2(width, bar_height_points));
  paint_bar(ImGui::GetWindowDrawList(), min, ImVec2(min.x + width, min.y + bar_height_points), bar,
            static_cast<float>(ImGui::GetTime()));
}

}  // namespace tovik_window::ui
