#pragma once

// The play panel's progress bar: what it shows this frame, eased from frame
// to frame, and its painting.
//
//   const ui::Bar bar = ui::progress_step(launcher, progress, now);   // once a frame
//   if (bar.drawn()) ui::progress_bar(bar);                          // 10 points high, full width

#include <chrono>
#include <cstddef>
#include <optional>
#include <utility>
#include <variant>

#include <imgui.h>

#include "client/smoothing.hpp"
#include "launcher/launcher.hpp"

namespace tovik_window::ui {

// The eased state of the play panel's progress bar, kept from frame to frame.
struct Progress {
  std::optional<std::pair<std::size_t, std::size_t>>
      phase;  // variant indexes of update and editor being eased
  std::optional<std::chrono::steady_clock::time_point> last_step;
  tovik_client::smoothing::ShownProgress eased;
};

// The update half of a phase key while a repair downloads: no variant of
// Update has this index. A repair first checks its files, which takes the
// eased target to 1; were its download the same phase, the bar would sit
// full for the whole download.
inline constexpr std::size_t repair_download_phase = std::variant_size_v<tovik_launcher::Update>;

// What the bar shows this frame.
struct Bar {
  bool indeterminate = false;  // work runs whose size is not known: the sweep
  bool fraction = false;       // a fraction is being eased
  float shown = 0.0f;          // the eased value; meaningful only with a fraction

  bool drawn() const { return fraction || indeterminate; }
  bool determinate() const { return fraction && !indeterminate; }
};

// Whether the bar is drawn this frame: its sweep or its shimmer moves with
// the clock, so the page then changes every frame.
bool bar_drawn(const tovik_launcher::Launcher& launcher);

// Decides what the bar shows and eases it by the time since the last step.
Bar progress_step(const tovik_launcher::Launcher& launcher, Progress& progress,
                  std::chrono::steady_clock::time_point now);

// The height the bar takes in the layout.
inline constexpr float bar_height_points = 10.0f;

// Paints the bar into the rectangle; `seconds` is the interface clock, which
// moves the sweep and the shimmer.
void paint_bar(ImDrawList* painter, ImVec2 min, ImVec2 max, const Bar& bar, float seconds);
// Takes the full width and bar_height_points at the cursor and paints there
// by the toolkit's clock.
void progress_bar(const Bar& bar);

}  // namespace tovik_window::ui
