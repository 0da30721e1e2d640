#pragma once

// The play panel: the right-hand column of the page, filled from the bottom
// up with PLAY, the row of secondary buttons, the progress bar, the status
// block and, above them, the account area. Every rule is evaluated afresh
// each frame from the Launcher; buttons call its commands directly.
//
//   ImGui::BeginChild("panel area", size);   // the page's panel region
//   ui::panel(launcher, progress, now, area);
//   ImGui::EndChild();

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/launcher.hpp"
#include "window/page_layout.hpp"
#include "window/paint.hpp"
#include "window/progress.hpp"

namespace tovik_window::ui {

// What the panel shows and what may be pressed this frame.
struct PanelRules {
  bool play = false;            // PLAY enabled
  bool check_again = false;     // Check again shown
  bool repair = false;          // Repair shown
  bool editor_shown = false;    // World editor shown
  bool editor_enabled = false;  // World editor enabled
  std::string editor_wait{};    // why World editor is not enabled, while it is shown so

  bool secondary_row() const { return check_again || repair || editor_shown; }
};
PanelRules panel_rules(const tovik_launcher::Launcher& launcher);

inline constexpr float play_height_points = 56.0f;
inline constexpr float secondary_height_points = 30.0f;
inline constexpr float part_gap_points = 12.0f;
inline constexpr float percentage_room_points = 44.0f;
inline constexpr float body_text_points = 14.0f;

// Where the panel's parts go inside the panel rectangle.
struct PanelLayout {
  Rect play;
  std::optional<Rect> secondary_row;
  std::optional<Rect> bar;
  Rect status;
  Rect account;
};
// The width the status text wraps at: the panel's, less the percentage's
// room while the bar is determinate.
float status_text_width(const Rect& area, const Bar& bar);
// `status_text_height` is the status text's height wrapped at
// status_text_width. The status block takes at most half of the height
// above the bar and buttons; the account area takes the rest.
PanelLayout panel_layout(const Rect& area, bool secondary_row, const Bar& bar, float status_text_height,
                         bool detail);

// "37%": the shown value as a whole percentage.
std::string percentage(float shown);

// Fills the current region, which covers `area`, with the panel. A link
// pressed here goes to launcher.open_url, for the window's one opener.
void panel(tovik_launcher::Launcher& launcher, Progress& progress, std::chrono::steady_clock::time_point now,
           const Rect& area);

// What a button did this frame. `hovered` holds for a disabled button too,
// so that it can explain itself.
struct Response {
  bool pressed = false;
  bool hovered = false;
};
// One secondary button: the text upper-cased on the panel's framed fill.
Response secondary(bool enabled, std::string_view text);

// One bullet line across the available width: a bronze diamond, then the
// text wrapped, in `colour` and the surrounding font.
void item(std::string_view text, Colour colour);

// The account heading and the sign-in state, which the account card draws
// at the top of its sign-in page. `busy` is the card's flag, passed through;
// it changes nothing here.
void sign_in_card(tovik_launcher::Launcher& launcher, bool busy);

}  // namespace tovik_window::ui
