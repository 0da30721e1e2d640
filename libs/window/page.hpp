#pragma once

// The launcher window's one page, painted again every frame: backdrop and
// header band, the wordmark with its pulsing glow, the double rule, the
// notes area, the framed panel with the play panel's area, and the footer
// with the crash-report switch and the installed build.
//
//   ImGui::Begin("page", nullptr, full_window_flags);     // the window's part
//   ui::page({launcher, progress, lockup, aspect, now});
//   ImGui::End();

#include <chrono>
#include <optional>
#include <string>

#include <imgui.h>

#include "launcher/launcher.hpp"
#include "window/paint.hpp"
#include "window/progress.hpp"

namespace tovik_window::ui {

// What the page needs of the window, passed by the window each frame.
struct PageInputs {
  tovik_launcher::Launcher& launcher;
  Progress& progress;
  ImTextureID lockup;   // the wordmark texture
  float lockup_aspect;  // width / height; NaN or 0 when the image is empty
  std::chrono::steady_clock::time_point now;
};

// Paints the whole page into the current full-window ImGui window (the caller has begun it).
void page(const PageInputs& inputs);

struct Rect {
  ImVec2 min;
  ImVec2 max;
};

// Where everything on the page goes, for a page rectangle and the
// wordmark's aspect ratio.
struct PageLayout {
  Rect header;
  Rect body;
  std::optional<Rect> wordmark;  // none when the wordmark has no finite size
  ImVec2 glow_centre;
  float glow_radius = 0.0f;
  Rect upper_rule;  // a filled line 1 point high
  Rect lower_rule;
  ImVec2 rule_ends[2];  // centres of the gold squares, left then right
  Rect notes;           // given to the build notes
  Rect panel_box;
  Rect panel_outline;
  ImVec2 outline_corners[4];  // top left, top right, bottom left, bottom right
  Rect panel_area;            // given to the play panel
  Rect footer;
};
PageLayout layout(ImVec2 min, ImVec2 max, float lockup_aspect);

// The wordmark glow's colour at the interface clock `seconds`: about 30 % of
// #f2b85c, pulsing slightly.
Colour glow_colour(float seconds);

// "Installed build {build}", upper-cased.
std::string installed_build_label(const std::string& build);

}  // namespace tovik_window::ui
