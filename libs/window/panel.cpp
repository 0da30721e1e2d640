/*
 * Draws the play panel: the PLAY button, a row of secondary buttons, the progress bar, the status
 * block and the account area. Each frame panel asks panel_rules what may be shown, draws the
 * buttons, advances the progress, then measures the status text and lays out the rest above the
 * buttons. A press calls the launcher at once, so the parts drawn after it already read the
 * changed state. The rules are taken once at the start and hold for the whole frame. The one thing
 * carried between frames here is what the launcher and Progress hold.
 */
#include "window/panel.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <variant>

#include <imgui.h>

#include "base/utf8.hpp"
#include "launcher/words.hpp"
#include "window/fonts.hpp"
#include "window/keyboard.hpp"
#include "window/palette.hpp"
#include "window/signup.hpp"

namespace tovik_window::ui {

namespace {

namespace update = tovik_launcher::update;
namespace account_state = tovik_launcher::account_state;
namespace editor_state = tovik_launcher::editor_state;
using tovik_launcher::Launcher;

constexpr float account_gap_points = 10.0f;  // between the status block and the account area
// Room for a single line of detail. A detail that wraps further makes the status region scroll.
constexpr float detail_line_points = 20.0f;
constexpr float bar_room_points = 18.0f;  // the bar and the gap above it
constexpr float status_item_spacing_points = 4.0f;
constexpr float percentage_points = 13.0f;
constexpr float percentage_drop_points = 1.0f;

constexpr float play_label_points = 22.0f;
constexpr float play_label_spacing_points = 3.5f;
constexpr float play_middle_share = 0.55f;
constexpr float play_outer_glow_points = 6.0f;
constexpr float play_inner_glow_points = 4.0f;
constexpr float play_outline_points = 1.0f;
// Not a text key: the button reads PLAY in every language.
constexpr std::string_view play_label = "PLAY";

constexpr float secondary_label_points = 12.0f;
constexpr float secondary_label_spacing_points = 1.0f;

constexpr float small_text_points = 12.0f;
constexpr float address_points = 10.0f;
constexpr float card_gap_points = 4.0f;
constexpr float new_launcher_gap_points = 10.0f;
constexpr float signed_in_cell_width_points = 10.0f;
constexpr float cell_height_points = 18.0f;  // a line of body text
constexpr float signed_in_dot_radius_points = 4.0f;
constexpr float signed_in_dot_drop_points = 10.0f;
constexpr float item_cell_width_points = 12.0f;

// The face is two gradients that meet at the middle colour, top to middle and middle to bottom.
struct PlayColours {
  Colour top;
  Colour middle;
  Colour bottom;
  Colour border;
  Colour label;
};
constexpr PlayColours play_enabled{rgb(0xf2d980), rgb(0xc9a452), rgb(0x9e7d3d), rgb(0xf2d980), rgb(0x1a1408)};
constexpr PlayColours play_disabled{rgb(0x4a4434), rgb(0x3e392e), rgb(0x36322a), rgb(0x5e4a26),
                                    rgb(0x7b745f)};
constexpr Colour play_hovered_top = rgb(0xffe9a0);
constexpr Colour play_outline = rgb(0x3b2e14);
constexpr Colour play_outer_glow = palette::outer_glow;
constexpr Colour play_inner_glow = palette::inner_glow;

constexpr Colour secondary_fill = palette::teal;
constexpr Colour secondary_text = palette::cream;
constexpr Colour secondary_text_disabled = palette::quiet;
constexpr Colour secondary_border = palette::bronze;
constexpr Colour secondary_border_disabled = palette::dark_bronze;
constexpr Colour secondary_lit_fill = palette::lit_teal;
constexpr Colour secondary_lit_border = palette::gold;

constexpr Colour status_plain = palette::ink;
constexpr Colour status_trouble = palette::trouble;
constexpr Colour percentage_colour = palette::gold;
constexpr Colour quiet = palette::quiet;
constexpr Colour signed_in_dot = palette::green;
constexpr Colour diamond = palette::bronze;
constexpr Colour link_colour = palette::gold;

constexpr std::string_view check_again_key = "launcher.ui.check_again";
constexpr std::string_view repair_key = "launcher.ui.repair";
constexpr std::string_view repair_hover_key = "launcher.ui.repair_hover";
constexpr std::string_view world_editor_key = "launcher.ui.world_editor";
constexpr std::string_view world_editor_hover_key = "launcher.ui.open_the_world_editor_on";
constexpr std::string_view account_key = "launcher.ui.account";
constexpr std::string_view signed_in_key = "launcher.web.signed_in_on_this_pc";
constexpr std::string_view not_signed_in_key = "launcher.ui.not_signed_in";
constexpr std::string_view press_play_key = "launcher.web.press_play_to_sign_in";
constexpr std::string_view new_launcher_key = "launcher.ui.a_new_launcher_is_needed";
constexpr std::string_view download_launcher_key = "launcher.ui.download_the_new_launcher";

// Keyboard navigation runs through the panel's regions as if they were one
// window, rather than stopping at each region's edge.
constexpr ImGuiWindowFlags fixed_region =
    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NavFlattened;
// The layout caps the status block and gives the account area what remains, so either text can
// outgrow its region and needs the scroll bar.
constexpr ImGuiWindowFlags scrolling_region = ImGuiWindowFlags_NavFlattened;

// The fold is true when the variant holds one of the listed states. A listed type that is not an
// alternative of the variant fails to compile.
template <class... States, class Variant>
bool one_of(const Variant& v) {
  return (std::holds_alternative<States>(v) || ...);
}

// Decides only the status text's colour. A failed editor counts as trouble even while the update
// itself is fine.
bool troubled(const Launcher& launcher) {
  return std::holds_alternative<editor_state::Failed>(launcher.editor) ||
         one_of<update::Refused, update::Offline, update::Paused, update::NewLauncher, update::RepairFailed,
                update::Failed>(launcher.update);
}

// A one-line text's size in a letter-spaced font: the font adds its spacing
// after the last glyph too, which centring must not count.
ImVec2 spaced_size(ImFont* f, std::string_view text) {
  ImVec2 size = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  // PLAY with a spacing of 3.5 is measured with four gaps, 14 points, and only the three between
  // letters should count. An empty text has no gap to take off and would otherwise get a negative
  // width.
  if (f->ConfigData != nullptr && !text.empty()) size.x -= f->ConfigData->GlyphExtraSpacing.x;
  return size;
}

// Moves one corner along both axes: a rectangle grows when its min is moved by a negative amount
// and its max by the same positive one.
ImVec2 grown(ImVec2 p, float by) { return ImVec2(p.x + by, p.y + by); }

void play_button(Launcher& launcher, bool enabled) {
  const ImVec2 min = ImGui::GetCursorScreenPos();
  // InvisibleButton asserts on a zero width, which a very narrow window could give.
  const ImVec2 size(std::max(ImGui::GetContentRegionAvail().x, 1.0f), play_height_points);
  const ImVec2 max(min.x + size.x, min.y + size.y);
  bool pressed = false;
  bool hovered = false;
  {
    // The section covers only the button and the questions about it, and closes before the
    // painting below.
    const DisabledAsDrawn disabled(!enabled);
    pressed = ImGui::InvisibleButton("play", size);
    tab_stop();
    hovered = ImGui::IsItemHovered();
    // Gives PLAY the keyboard focus when the window first appears, but not while it cannot be
    // pressed.
    if (enabled) ImGui::SetItemDefaultFocus();
  }

  ImDrawList* painter = ImGui::GetWindowDrawList();
  const PlayColours& colours = enabled ? play_enabled : play_disabled;
  if (enabled) {
    // The glow reaches past the button's region.
    painter->PushClipRect(grown(min, -play_outer_glow_points), grown(max, play_outer_glow_points), false);
    // The two glow squares are filled whole and the opaque face then covers their middle, so they
    // must be painted first. What stays visible is a rim of 6 points, brighter in its inner 4.
    painter->AddRectFilled(grown(min, -play_outer_glow_points), grown(max, play_outer_glow_points),
                           straight(play_outer_glow));
    painter->AddRectFilled(grown(min, -play_inner_glow_points), grown(max, play_inner_glow_points),
                           straight(play_inner_glow));
    painter->PopClipRect();
  }
  // On a button 100 points high the middle colour would lie 55 points down.
  const float middle = min.y + size.y * play_middle_share;
  // Hovering changes only the top colour, and both gradients keep the same middle colour, so no
  // seam shows where they meet.
  gradient(painter, min, ImVec2(max.x, middle), enabled && hovered ? play_hovered_top : colours.top,
           colours.middle);
  gradient(painter, ImVec2(min.x, middle), max, colours.middle, colours.bottom);
  border(painter, min, max, colours.border);
  // The outline lies one point outside the button, and so outside the region's own clip rectangle.
  // Passing false replaces that clip instead of intersecting with it.
  painter->PushClipRect(grown(min, -play_outline_points), grown(max, play_outline_points), false);
  // border draws inside the rectangle it is given, so growing that by one point puts the line just
  // around the gold border.
  border(painter, grown(min, -play_outline_points), grown(max, play_outline_points), play_outline);
  painter->PopClipRect();

  ImFont* label_font = font(Family::title, play_label_points, play_label_spacing_points);
  const ImVec2 text = spaced_size(label_font, play_label);
  const ImVec2 at((min.x + max.x - text.x) / 2.0f, (min.y + max.y - text.y) / 2.0f);
  painter->AddText(label_font, label_font->FontSize, at, straight(colours.label), play_label.data(),
                   play_label.data() + play_label.size());

  if (enabled && hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  // Called after the painting, so the button is drawn in one consistent state in the frame of the
  // press.
  if (enabled && pressed) launcher.play();
}

void secondary_row(Launcher& launcher, const PanelRules& rules) {
  bool first = true;
  // Joins a button to the one before it, whichever that was. The first button shown must not call
  // SameLine, so with no check-again button the repair button starts the row.
  const auto next = [&first] {
    if (!first) ImGui::SameLine();
    first = false;
  };
  if (rules.check_again) {
    next();
    if (secondary(true, tovik_launcher::text(check_again_key)).pressed) launcher.check();
  }
  if (rules.repair) {
    next();
    const Response repair = secondary(true, tovik_launcher::text(repair_key));
    // Must come straight after secondary, whose button is still the last item here: hover_text
    // places itself by that item's rectangle.
    if (repair.hovered) hover_text(tovik_launcher::text(repair_hover_key));
    if (repair.pressed) launcher.repair();
  }
  if (rules.editor_shown) {
    next();
    const Response editor = secondary(rules.editor_enabled, tovik_launcher::text(world_editor_key));
    if (editor.hovered) {
      // A disabled editor button still reports hovering, and its hover text then says what the
      // editor is waiting for.
      hover_text(rules.editor_enabled ? tovik_launcher::text(world_editor_hover_key) : rules.editor_wait);
    }
    if (editor.pressed && rules.editor_enabled) launcher.open_editor();
  }
}

void status_block(const Launcher& launcher, const Bar& bar, const std::string& status,
                  const std::optional<std::string>& detail, float text_width) {
  // Tightens the gap between status and detail. It stays pushed until both are drawn.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing,
                      ImVec2(ImGui::GetStyle().ItemSpacing.x, status_item_spacing_points));
  // Kept from before the text is added, because the percentage lines up with the first line
  // however many lines the status wraps to.
  const ImVec2 row = ImGui::GetCursorScreenPos();
  ImGui::PushStyleColor(ImGuiCol_Text, straight(troubled(launcher) ? status_trouble : status_plain));
  // A text longer than the region grows a scroll bar, which takes its
  // width from the text's.
  const float room = ImGui::GetContentRegionAvail().x - (bar.determinate() ? percentage_room_points : 0.0f);
  // The wrap position counts from the window's edge, hence the cursor's offset. The width is
  // normally the one the height was measured with, and narrower when a scroll bar has taken room.
  // At least one point keeps the wrap position to the right of the cursor.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(std::min(text_width, room), 1.0f));
  ImGui::TextUnformatted(status.data(), status.data() + status.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();

  // At 1 the number disappears but its room stays reserved, so the status text does not wrap anew
  // at the end.
  if (bar.determinate() && bar.shown < 1.0f) {
    const std::string shown = percentage(bar.shown);
    ImFont* f = font(Family::title, percentage_points);
    const ImVec2 size = spaced_size(f, shown);
    // The content region's edge is relative to the window, while the draw list wants screen
    // coordinates.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    ImGui::GetWindowDrawList()->AddText(
        f, f->FontSize, ImVec2(right - size.x, row.y + percentage_drop_points), straight(percentage_colour),
        shown.data(), shown.data() + shown.size());
  }
  if (detail) italic_label(*detail, quiet);
  ImGui::PopStyleVar();
}

void new_launcher_notice(Launcher& launcher, const std::string& address) {
  space(new_launcher_gap_points);
  wrapped(tovik_launcher::text(new_launcher_key), status_trouble);
  // Opened by the window's one address opener, as every address is.
  if (link(tovik_launcher::text(download_launcher_key), link_colour)) launcher.open_url = address;
  ImGui::PushFont(font(Family::number, address_points));
  wrapped(address, quiet);
  ImGui::PopFont();
}

}  // namespace

PanelRules panel_rules(const Launcher& launcher) {
  PanelRules rules;
  rules.play = launcher.can_play();
  // Fewer states than troubled lists: a refused update or a needed new launcher colours the
  // status, but offers no new check.
  rules.check_again =
      one_of<update::Offline, update::Paused, update::RepairFailed, update::Failed>(launcher.update);
  rules.repair = launcher.can_repair();
  rules.editor_shown = launcher.editor_channel.has_value();
  if (rules.editor_shown) {
    // An empty optional means that the editor can be opened now. Otherwise it holds the text for
    // the button's hover.
    std::optional<std::string> waits_for = launcher.editor_waits_for();
    // Read before the move on the next line.
    rules.editor_enabled = !waits_for.has_value();
    rules.editor_wait = std::move(waits_for).value_or(std::string());
  }
  return rules;
}

float status_text_width(const Rect& area, const Bar& bar) {
  // panel measures the status text with this width and status_block wraps it at the same one, so
  // the two must agree or the block gets the wrong height.
  return area.max.x - area.min.x - (bar.determinate() ? percentage_room_points : 0.0f);
}

PanelLayout panel_layout(const Rect& area, bool secondary_row, const Bar& bar, float status_text_height,
                         bool detail) {
  const float left = area.min.x;
  const float right = area.max.x;
  PanelLayout at;
  at.play = {ImVec2(left, area.max.y - play_height_points), ImVec2(right, area.max.y)};
  // The lowest free edge, which moves up as parts are stacked from the bottom.
  float floor = at.play.min.y - part_gap_points;
  if (secondary_row) {
    at.secondary_row = Rect{ImVec2(left, floor - secondary_height_points), ImVec2(right, floor)};
    floor -= secondary_height_points + part_gap_points;
  }
  const float needed =
      status_text_height + (detail ? detail_line_points : 0.0f) + (bar.drawn() ? bar_room_points : 0.0f);
  if (bar.drawn()) at.bar = Rect{ImVec2(left, floor - bar_height_points), ImVec2(right, floor)};
  // The status block, bar included, may take at most half of what the buttons leave, so that a
  // long text cannot push out the account area.
  const float half = (floor - area.min.y) / 2.0f;
  // With floor at 300 and the area's top at 100 the cap is 100: a need of 56 puts the top at 244,
  // a need of 140 puts it at 200. A half that is not a number is no usable cap, so the need is
  // taken as it is.
  const float status_top = floor - (std::isnan(half) ? needed : std::min(needed, half));
  // The status region ends above the bar and its gap, though both were counted in the height.
  at.status = {ImVec2(left, status_top), ImVec2(right, bar.drawn() ? floor - bar_room_points : floor)};
  at.account = {area.min, ImVec2(right, status_top - account_gap_points)};
  return at;
}

// Rounds to the nearest whole percent: 0.424 gives 42%, and 0.996 already gives 100%.
std::string percentage(float shown) { return std::to_string(std::lround(shown * 100.0f)) + "%"; }

void panel(Launcher& launcher, Progress& progress, std::chrono::steady_clock::time_point now,
           const Rect& area) {
  const PanelRules rules = panel_rules(launcher);
  // Pushed before anything is measured, since CalcTextSize below uses the current font and must
  // match the one the status is drawn in.
  ImGui::PushFont(font(Family::proportional, body_text_points));

  // Placed from the bottom up; the status block's height is known only
  // once the bar's state and the texts are.
  PanelLayout at = panel_layout(area, rules.secondary_row(), Bar{}, 0.0f, false);
  // PLAY and the secondary row depend only on the area and on whether there is a row, so the
  // placeholder bar and height above already give their final places.
  begin_region("play", at.play, fixed_region);
  play_button(launcher, rules.play);
  ImGui::EndChild();
  if (at.secondary_row) {
    begin_region("secondary", *at.secondary_row, fixed_region);
    secondary_row(launcher, rules);
    ImGui::EndChild();
  }

  // Runs after the buttons, so that a press in this frame already shows in the bar and the status.
  const Bar bar = progress_step(launcher, progress, now);
  // Ill-formed bytes are replaced before measuring, so the measured text is the drawn one.
  const std::string status = tovik::utf8::lossy(launcher.status());
  std::optional<std::string> detail = launcher.status_detail();
  // italic_label does not replace ill-formed bytes itself.
  if (detail) detail = tovik::utf8::lossy(*detail);
  const float text_width = status_text_width(area, bar);
  const float text_height =
      ImGui::CalcTextSize(status.data(), status.data() + status.size(), false, std::max(text_width, 1.0f)).y;
  // Uses the same rules as the first layout, so the buttons already drawn keep their places.
  at = panel_layout(area, rules.secondary_row(), bar, text_height, detail.has_value());

  if (at.bar) {
    begin_region("bar", *at.bar, fixed_region);
    progress_bar(bar);
    ImGui::EndChild();
  }
  begin_region("status", at.status, scrolling_region);
  status_block(launcher, bar, status, detail, text_width);
  ImGui::EndChild();

  begin_region("account", at.account, scrolling_region);
  signup::card(launcher, tovik_launcher::busy(launcher.account), sign_in_card);
  if (const auto* needed = std::get_if<update::NewLauncher>(&launcher.update)) {
    // The address is a reference into launcher.update, so the notice must not replace that state
    // while it draws. It sets only open_url.
    new_launcher_notice(launcher, needed->address);
  }
  ImGui::EndChild();

  ImGui::PopFont();
}

Response secondary(bool enabled, std::string_view text) {
  const std::string shown = upper(text);
  ImFont* f = font(Family::label, secondary_label_points, secondary_label_spacing_points);
  const ImVec2 text_size = spaced_size(f, shown);
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  const ImVec2 size(text_size.x + 2.0f * padding.x, secondary_height_points);
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 max(min.x + size.x, min.y + size.y);

  Response response;
  bool lit = false;
  // The buttons share one item name and differ by this ID, taken from the text before it is
  // upper-cased.
  ImGui::PushID(text.data(), text.data() + text.size());
  {
    const DisabledAsDrawn disabled(!enabled);
    response.pressed = ImGui::InvisibleButton("secondary", size) && enabled;
    tab_stop();
    // Includes a disabled button, so that the caller can explain in a hover text why it is
    // disabled. The lit look below uses the plain test and needs an enabled button.
    response.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    lit = enabled && (ImGui::IsItemHovered() || ImGui::IsItemActive());
  }
  ImGui::PopID();

  ImDrawList* painter = ImGui::GetWindowDrawList();
  // Painted through the draw list without adding an item, so the button stays the last item for
  // the caller's hover text.
  painter->AddRectFilled(min, max, straight(lit ? secondary_lit_fill : secondary_fill));
  border(painter, min, max,
         lit ? secondary_lit_border : (enabled ? secondary_border : secondary_border_disabled));
  const ImVec2 at((min.x + max.x - text_size.x) / 2.0f, (min.y + max.y - text_size.y) / 2.0f);
  painter->AddText(f, f->FontSize, at, straight(enabled ? secondary_text : secondary_text_disabled),
                   shown.data(), shown.data() + shown.size());
  return response;
}

void item(std::string_view text, Colour colour) {
  const ImVec2 cell = ImGui::GetCursorScreenPos();
  // Reserves the diamond's cell in the layout, so that SameLine puts the text to its right.
  ImGui::Dummy(ImVec2(item_cell_width_points, cell_height_points));
  const float cx = cell.x + item_cell_width_points / 2.0f;
  const float y = cell.y;
  // The cell is 12 wide, so cx is x + 6 and the diamond is centred on (x + 5, y + 10), reaching 3
  // points each way. The corners run clockwise, as ImGui's filled polygons need for their smooth
  // edge.
  const ImVec2 corners[] = {ImVec2(cx - 1.0f, y + 7.0f), ImVec2(cx + 2.0f, y + 10.0f),
                            ImVec2(cx - 1.0f, y + 13.0f), ImVec2(cx - 4.0f, y + 10.0f)};
  ImGui::GetWindowDrawList()->AddConvexPolyFilled(corners, 4, straight(diamond));
  ImGui::SameLine();
  wrapped(text, colour);
}

void sign_in_card(Launcher& launcher, bool) {
  heading(tovik_launcher::text(account_key));
  // A token alone decides that the user counts as signed in, whatever the account state. Without
  // one, the browser state shows neither text, so the invitation to press PLAY is gone while that
  // step runs.
  if (!launcher.sign_in.token.empty()) {
    const ImVec2 cell = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(signed_in_cell_width_points, cell_height_points));
    ImGui::GetWindowDrawList()->AddCircleFilled(
        ImVec2(cell.x + signed_in_cell_width_points / 2.0f, cell.y + signed_in_dot_drop_points),
        signed_in_dot_radius_points, straight(signed_in_dot));
    ImGui::SameLine();
    wrapped(tovik_launcher::text(signed_in_key));
  } else if (!std::holds_alternative<account_state::Browser>(launcher.account)) {
    wrapped(tovik_launcher::text(not_signed_in_key));
    ImGui::PushFont(font(Family::proportional, small_text_points));
    wrapped(tovik_launcher::text(press_play_key), quiet);
    ImGui::PopFont();
  }
  if (launcher.notice) {
    space(card_gap_points);
    wrapped(*launcher.notice, status_trouble);
  }
  // Independent of the token and the notice: a failure is shown below either of them.
  if (const auto* failed = std::get_if<account_state::Failed>(&launcher.account)) {
    space(card_gap_points);
    wrapped(failed->text, status_trouble);
  }
}

}  // namespace tovik_window::ui
