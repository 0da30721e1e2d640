// Fonts the page and the drawing it calls ask for, as (family, size in
// points, letter spacing in points); each must be baked at set-up:
//   (proportional, 14, 0)   the body style: status line, account area, hover texts
//   (proportional, 12, 0)   the crash-report check box; "Press Play to sign in"
//   (proportional, 15, 0)   the build notes' body
//   (label,        15, 0)   the build notes' heading lines
//   (label,        12, 1)   the secondary buttons
//   (number,       11, 0)   the installed-build label; the notes' build line
//   (number,       10, 0)   the new launcher's address
//   (title,        12, 1.6) ui::heading
//   (title,        22, 3.5) PLAY
//   (title,        13, 0)   the progress percentage

#include "window/page.hpp"
#include "window/page_layout.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "lang/format.hpp"
#include "launcher/words.hpp"
#include "window/fonts.hpp"
#include "window/keyboard.hpp"
#include "window/notes.hpp"
#include "window/palette.hpp"
#include "window/panel.hpp"

namespace tovik_window::ui {

namespace {

using tovik_launcher::Launcher;

// Distances in this block are added to the page's edges without scaling; those not marked
// otherwise run from the top or a side edge. layout() turns them into screen rectangles.
constexpr float header_height_points = 150.0f;
constexpr float wordmark_width_points = 320.0f;
constexpr float wordmark_centre_points = 75.0f;  // below the top
constexpr float glow_offset_points = 48.0f;      // right of the wordmark's left edge
constexpr float glow_radius_share = 0.55f;       // of the wordmark's height
constexpr float margin_points = 40.0f;
constexpr float upper_rule_points = 160.0f;
constexpr float lower_rule_points = 164.0f;
constexpr float rule_points = 1.0f;
// Side of the gold squares, used both at the ends of the rules and at the corners of the panel's
// outline.
constexpr float rule_end_points = 7.0f;
constexpr float content_top_points = 186.0f;
constexpr float content_bottom_points = 58.0f;  // above the bottom
constexpr float panel_width_points = 350.0f;
constexpr float panel_gap_points = 40.0f;
constexpr float outline_points = 4.0f;
constexpr float panel_inset_points = 20.0f;
constexpr float footer_top_points = 40.0f;     // above the bottom
constexpr float footer_bottom_points = 12.0f;  // above the bottom

// One pulse lasts 1 / 1.3, about 0.77 seconds. glow_colour and glow_mean_from both derive from
// this value, so they stay in step when it changes.
constexpr float glow_pulses_per_second = 1.3f;
constexpr float glow_swing = 0.03f;
constexpr float glow_strength = 0.3f;

constexpr float footer_text_points = 12.0f;
constexpr float build_label_points = 11.0f;

constexpr Colour header_top = rgb(0x1d2c27);
// Ends the header's gradient and starts the body's, so no seam shows where the two meet.
constexpr Colour page_colour = palette::page;
constexpr Colour body_bottom = rgb(0x090c0a);
constexpr Colour glow_base = palette::warm_light;
constexpr Colour bronze = palette::bronze;
constexpr Colour dark_bronze = palette::dark_bronze;
constexpr Colour gold = palette::gold;
constexpr Colour panel_fill = palette::panel;
constexpr Colour footer_text = palette::quiet;

constexpr std::string_view crash_reports_label = "launcher.ui.send_crash_reports_to_the";
constexpr std::string_view crash_reports_hover = "launcher.ui.a_report_says_what_the";
constexpr std::string_view installed_build_key = "launcher.ui.installed_build_build";

// The page's regions neither show a scroll bar nor move with the wheel; the notes open a scroll
// area of their own inside theirs.
constexpr ImGuiWindowFlags region_flags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;

Rect square_at(ImVec2 centre, float side) {
  return Rect{ImVec2(centre.x - side / 2.0f, centre.y - side / 2.0f),
              ImVec2(centre.x + side / 2.0f, centre.y + side / 2.0f)};
}

void fill(ImDrawList* painter, const Rect& r, Colour colour) {
  painter->AddRectFilled(r.min, r.max, straight(colour));
}

void border(ImDrawList* painter, const Rect& r, Colour colour) { ui::border(painter, r.min, r.max, colour); }

// The notes and panel areas are regions keyboard navigation crosses as if
// they were part of the page.
constexpr ImGuiWindowFlags area_flags = region_flags | ImGuiWindowFlags_NavFlattened;

// Runs inside the page window and leaves its font and colour stacks as it found them. The check
// box sits at the left and the build label at the right of the same strip, each centred on its own
// height.
void footer(Launcher& launcher, const Rect& strip) {
  const ImVec2 size = size_of(strip);
  ImGui::SetCursorScreenPos(strip.min);
  ImGui::BeginChild("footer", size, false, area_flags);

  ImGui::PushFont(font(Family::proportional, footer_text_points));
  ImGui::PushStyleColor(ImGuiCol_Text, straight(footer_text));
  // The frame height depends on the font pushed above, so this has to come after PushFont.
  ImGui::SetCursorPosY((size.y - ImGui::GetFrameHeight()) / 2.0f);
  // The id stays the same in every language.
  const std::string label = tovik_launcher::text(crash_reports_label) + "###crash-reports";
  // A copy for ImGui to flip; the launcher's own flag is only changed through switch_crash_reports
  // below.
  bool on = launcher.crash_reports_on;
  const bool toggled = ImGui::Checkbox(label.c_str(), &on);
  // Reads the item added last, as do the hover and rectangle queries after it, so nothing may be
  // added between the check box and these calls.
  tab_stop(Ring::toolkit);
  const bool hovered = ImGui::IsItemHovered();
  // The box is the check box's frame; its label has none.
  const ImVec2 box = ImGui::GetItemRectMin();
  lit_border(box, ImVec2(box.x + ImGui::GetFrameHeight(), box.y + ImGui::GetFrameHeight()));
  ImGui::PopStyleColor();
  ImGui::PopFont();
  // Waits until the footer's colour and small font are popped, so the hover text appears in the
  // page's body style.
  if (hovered) hover_text(tovik_launcher::text(crash_reports_hover));
  if (toggled) launcher.switch_crash_reports(on);

  ImGui::PushFont(font(Family::number, build_label_points));
  const std::string build = installed_build_label(launcher.running.manifest.build);
  const ImVec2 text = ImGui::CalcTextSize(build.data(), build.data() + build.size());
  // Right-aligned by the measured width, which is why the label's font is pushed before
  // CalcTextSize.
  ImGui::SetCursorPos(ImVec2(size.x - text.x, (size.y - text.y) / 2.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, straight(footer_text));
  ImGui::TextUnformatted(build.data(), build.data() + build.size());
  ImGui::PopStyleColor();
  ImGui::PopFont();

  ImGui::EndChild();
}

}  // namespace

// Never less than 1 either way, because BeginChild reads 0 as "fill the rest" and a negative size
// as "leave that much free". In a page 200 high the content would run from 186 to 142; it becomes
// 1 high instead of taking up the remaining room.
ImVec2 size_of(const Rect& r) {
  return ImVec2(std::max(r.max.x - r.min.x, 1.0f), std::max(r.max.y - r.min.y, 1.0f));
}

// Opens a child window at a screen rectangle; the caller closes it with ImGui::EndChild.
void begin_region(const char* id, const Rect& r, ImGuiWindowFlags flags) {
  ImGui::SetCursorScreenPos(r.min);
  ImGui::BeginChild(id, size_of(r), false, flags);
}

// Pure arithmetic from the page's corners, with no ImGui state read, so the same input gives the
// same layout. For a page of 1000 x 700 at the origin, the notes span x 40 to 570, the panel box
// 610 to 960, and both y 186 to 642; the footer spans y 660 to 688.
PageLayout layout(ImVec2 min, ImVec2 max, float lockup_aspect) {
  const float x0 = min.x;
  const float y0 = min.y;
  const float x1 = max.x;
  const float y1 = max.y;
  const float cx = (x0 + x1) / 2.0f;
  PageLayout at;
  at.header = {ImVec2(x0, y0), ImVec2(x1, y0 + header_height_points)};
  at.body = {ImVec2(x0, y0 + header_height_points), ImVec2(x1, y1)};

  // The aspect is width over height: 4 makes the wordmark 80 high and the glow's radius 44. An
  // aspect of zero, below zero or NaN fails the test below, which leaves the wordmark unset, and
  // page() then draws neither glow nor picture.
  const float height = wordmark_width_points / lockup_aspect;
  const float centre_y = y0 + wordmark_centre_points;
  if (std::isfinite(height) && height > 0.0f) {
    const float left = cx - wordmark_width_points / 2.0f;
    at.wordmark = Rect{ImVec2(left, centre_y - height / 2.0f),
                       ImVec2(left + wordmark_width_points, centre_y + height / 2.0f)};
    at.glow_centre = ImVec2(left + glow_offset_points, centre_y);
    at.glow_radius = glow_radius_share * height;
  }

  at.upper_rule = {ImVec2(x0 + margin_points, y0 + upper_rule_points),
                   ImVec2(x1 - margin_points, y0 + upper_rule_points + rule_points)};
  at.lower_rule = {ImVec2(x0 + margin_points, y0 + lower_rule_points),
                   ImVec2(x1 - margin_points, y0 + lower_rule_points + rule_points)};
  // Gives 162, so a square of 7 reaches from 158.5 to 165.5 and covers the ends of both rules.
  const float rule_middle = (upper_rule_points + lower_rule_points) / 2.0f;
  at.rule_ends[0] = ImVec2(x0 + margin_points, y0 + rule_middle);
  at.rule_ends[1] = ImVec2(x1 - margin_points, y0 + rule_middle);

  const float content_top = y0 + content_top_points;
  const float content_bottom = y1 - content_bottom_points;
  const float panel_left = x1 - margin_points - panel_width_points;
  at.notes = {ImVec2(x0 + margin_points, content_top), ImVec2(panel_left - panel_gap_points, content_bottom)};
  at.panel_box = {ImVec2(panel_left, content_top), ImVec2(x1 - margin_points, content_bottom)};
  // The outline lies 4 outside the box, so it takes its room from the gap beside the notes: 36 of
  // the 40 remain.
  at.panel_outline = {ImVec2(at.panel_box.min.x - outline_points, at.panel_box.min.y - outline_points),
                      ImVec2(at.panel_box.max.x + outline_points, at.panel_box.max.y + outline_points)};
  at.outline_corners[0] = at.panel_outline.min;
  at.outline_corners[1] = ImVec2(at.panel_outline.max.x, at.panel_outline.min.y);
  at.outline_corners[2] = ImVec2(at.panel_outline.min.x, at.panel_outline.max.y);
  at.outline_corners[3] = at.panel_outline.max;
  at.panel_area = {ImVec2(at.panel_box.min.x + panel_inset_points, at.panel_box.min.y + panel_inset_points),
                   ImVec2(at.panel_box.max.x - panel_inset_points, at.panel_box.max.y - panel_inset_points)};
  at.footer = {ImVec2(x0 + margin_points, y1 - footer_top_points),
               ImVec2(x1 - margin_points, y1 - footer_bottom_points)};
  return at;
}

// All four channels are scaled by the same k, as a premultiplied colour needs. k swings between
// 0.291 and 0.309, so a channel of 255 moves between 74 and 79.
Colour glow_colour(float seconds) {
  const float s = std::sin(seconds * 2.0f * std::numbers::pi_v<float> * glow_pulses_per_second);
  const float k = (1.0f + glow_swing * s) * glow_strength;
  // Adding a half before the floor rounds to the nearest whole step; the clamp keeps the result
  // within 0 to 255.
  const auto channel = [k](float full) { return std::floor(std::clamp(full * k + 0.5f, 0.0f, 255.0f)); };
  return premultiplied(channel(glow_base.r), channel(glow_base.g), channel(glow_base.b),
                       channel(glow_base.a));
}

// The first moment at or after `seconds` when the glow stands at its mean strength, so a pulse can
// stop there without a jump. Half a period is about 0.385, so 0.5 gives 0.769; a time already on a
// crossing stays there, and a negative one gives 0.
float glow_mean_from(float seconds) {
  // The sine crosses zero twice a period.
  const float half_period = 0.5f / glow_pulses_per_second;
  return std::ceil(std::max(seconds, 0.0f) / half_period) * half_period;
}

std::string installed_build_label(const std::string& build) {
  return upper(tovik_lang::format(installed_build_key, {{"build", build}}));
}

// Draws the whole page into the current window, back to front. What goes to `painter` lies beneath
// the child regions, since ImGui draws a child window after its parent's own list; the panel's
// fill can therefore never cover the panel's controls.
void page(const PageInputs& inputs) {
  // Has to come before any control: it closes the last frame's Tab order into a ring and clears
  // the start of the new one, which tab_stop then builds up.
  keyboard_frame();
  ImDrawList* painter = ImGui::GetWindowDrawList();
  const ImVec2 min = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  const PageLayout at = layout(min, ImVec2(min.x + size.x, min.y + size.y), inputs.lockup_aspect);

  gradient(painter, at.header.min, at.header.max, header_top, page_colour);
  gradient(painter, at.body.min, at.body.max, page_colour, body_bottom);

  if (at.wordmark) {
    // Painted before the picture so that it shines from behind it; without a texture the glow
    // still appears alone.
    glow(painter, at.glow_centre.x, at.glow_centre.y, at.glow_radius, glow_colour(inputs.glow_seconds));
    if (inputs.lockup != nullptr) painter->AddImage(inputs.lockup, at.wordmark->min, at.wordmark->max);
  }

  fill(painter, at.upper_rule, bronze);
  fill(painter, at.lower_rule, dark_bronze);
  for (const ImVec2& end : at.rule_ends) fill(painter, square_at(end, rule_end_points), gold);

  begin_region("notes area", at.notes, area_flags);
  notes(inputs.launcher);
  ImGui::EndChild();

  fill(painter, at.panel_box, panel_fill);
  border(painter, at.panel_box, bronze);
  border(painter, at.panel_outline, dark_bronze);
  for (const ImVec2& corner : at.outline_corners) fill(painter, square_at(corner, rule_end_points), gold);

  // Regions are filled in Tab order: stops added by the panel come before the footer's check box,
  // because the ring follows the order in which controls are added.
  begin_region("panel area", at.panel_area, area_flags);
  panel(inputs.launcher, inputs.progress, inputs.now, at.panel_area);
  ImGui::EndChild();
  footer(inputs.launcher, at.footer);
}

}  // namespace tovik_window::ui
