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

#include <imgui.h>

#include "launcher/launcher.hpp"
#include "window/progress.hpp"

namespace tovik_window::ui {

// What the page needs of the window, passed by the window each frame.
struct PageInputs {
  tovik_launcher::Launcher& launcher;
  Progress& progress;
  ImTextureID lockup;   // the wordmark texture
  float lockup_aspect;  // width / height; NaN or 0 when the image is empty
  std::chrono::steady_clock::time_point now;
  // The glow's pulse clock in seconds: 0 is its mean colour, where it rests.
  float glow_seconds = 0.0f;
};

// Paints the whole page into the current full-window ImGui window (the caller has begun it).
void page(const PageInputs& inputs);

}  // namespace tovik_window::ui
