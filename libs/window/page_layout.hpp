#pragma once

// Where everything on the page goes, and the page's own colours and texts:
// the page's parts, kept apart from page.hpp so that the window program
// sees only what it calls.

#include <optional>
#include <string>

#include <imgui.h>

#include "window/paint.hpp"

namespace tovik_window::ui {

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

// A child region's size. The toolkit reads a size of 0 or less as "the rest
// of the window minus that much", so a window below its smallest size must
// still give every region at least a point.
ImVec2 size_of(const Rect& r);
// Opens a child region of exactly `r`; the caller ends it.
void begin_region(const char* id, const Rect& r, ImGuiWindowFlags flags);

// The wordmark glow's colour at the pulse clock `seconds`: about 30 % of
// #f2b85c, pulsing slightly; at 0 its mean colour.
Colour glow_colour(float seconds);
// The first moment of the pulse clock at or after `seconds` where the glow
// passes its mean colour again, so the pulse can stop there without a jump.
float glow_mean_from(float seconds);

// "Installed build {build}", upper-cased.
std::string installed_build_label(const std::string& build);

}  // namespace tovik_window::ui
