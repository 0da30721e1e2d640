/*
 * Draws the notes column afresh each frame from the launcher's latest release document. With no
 * document it shows the heading and one status line; with one, it draws the heading and build
 * line, then either a "no notes" line or a scroll area. Text runs from a JSON member through a
 * length cut and the markdown splitter to one drawing call per display line. The drawing functions
 * must run inside an open ImGui window, because they place everything by that window's cursor.
 */
#include "window/notes.hpp"

#include <algorithm>
#include <string_view>
#include <variant>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "base/utf8.hpp"
#include "lang/format.hpp"
#include "launcher/words.hpp"
#include "window/fonts.hpp"
#include "window/markdown.hpp"
#include "window/paint.hpp"
#include "window/palette.hpp"
#include "window/panel.hpp"

namespace tovik_window::ui {

namespace {

namespace update = tovik_launcher::update;
using tovik_launcher::Launcher;

constexpr float header_gap_points = 6.0f;
constexpr float build_line_points = 11.0f;
constexpr float body_points = 15.0f;
constexpr float heading_line_gap_points = 4.0f;
constexpr float known_issues_gap_points = 14.0f;

constexpr Colour quiet_colour = palette::quiet;
constexpr Colour item_colour = palette::ink;
constexpr Colour strong_colour = palette::cream;

constexpr std::string_view what_s_new_key = "launcher.ui.what_s_new";
constexpr std::string_view asking_key = "launcher.ui.asking_the_update_server";
constexpr std::string_view no_answer_key = "launcher.ui.the_update_server_did_not";
constexpr std::string_view build_of_day_key = "launcher.ui.build_build_of_day";
constexpr std::string_view build_key = "launcher.ui.build_build";
constexpr std::string_view no_notes_key = "launcher.ui.no_notes";
constexpr std::string_view known_issues_key = "launcher.ui.known_issues";

// A member's text; anything but a JSON string counts as empty.
std::string_view member_text(const tovik_json::Value& latest, std::string_view name) {
  const tovik_json::Value* member = latest.find_last(name);
  const std::string* text = member ? member->string() : nullptr;
  return text ? std::string_view(*text) : std::string_view();
}

// The heading and the build line side by side, centred in a row as high as
// a button.
void header_row(const std::string& line) {
  const ImVec2 start = ImGui::GetCursorPos();
  // Measured before the heading font is pushed, so the row height follows the caller's font and
  // not the larger or smaller ones used inside the row.
  const float row = ImGui::GetFrameHeight();
  const float width = ImGui::GetContentRegionAvail().x;

  ImFont* heading_font = font(Family::title, heading_size_points, heading_spacing_points);
  // Each font is centred on its own size, so the two texts share a middle line: in a row of 24 a
  // font of 12 starts 6 down.
  ImGui::SetCursorPosY(start.y + (row - heading_font->FontSize) / 2.0f);
  heading(tovik_launcher::text(what_s_new_key));

  ImFont* line_font = font(Family::number, build_line_points);
  ImGui::SameLine(0.0f, header_gap_points);
  ImGui::SetCursorPosY(start.y + (row - line_font->FontSize) / 2.0f);
  ImGui::PushFont(line_font);
  ImGui::PushStyleColor(ImGuiCol_Text, straight(quiet_colour));
  // A long build name ends in an ellipsis at the area's edge rather than
  // being cut through a letter.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The content region's edge is relative to the window, while `at` is on the screen, so the
  // window's position is added before they are compared.
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  const ImVec2 size = ImGui::CalcTextSize(line.data(), line.data() + line.size());
  // The ellipsis call below only paints, so this reserves the room. With 80 left, a text 120 wide
  // takes 80; with the cursor already past the edge it takes 0, never a negative width.
  ImGui::Dummy(ImVec2(std::clamp(right - at.x, 0.0f, size.x), size.y));
  ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), at, ImVec2(right, at.y + size.y), right, right,
                            line.data(), line.data() + line.size(), &size);
  ImGui::PopStyleColor();
  ImGui::PopFont();

  // Goes back and lays one item over the whole row, so what follows starts at the same height
  // whatever the two fonts measured.
  ImGui::SetCursorPos(start);
  ImGui::Dummy(ImVec2(width, row));
}

std::string_view without_bullet(std::string_view text) {
  if (text.starts_with(bullet_prefix)) text.remove_prefix(bullet_prefix.size());
  return text;
}

void notes_content(const std::string& whats_new, const std::string& known_issues) {
  ImGui::PushFont(font(Family::proportional, body_points));
  for (const DisplayLine& line : plain_markdown(whats_new)) {
    // Tested before the heading flag, so a heading whose text itself starts with the bullet mark
    // is drawn as an item. A line written with that mark in the notes counts as a bullet too.
    if (line.text.starts_with(bullet_prefix)) {
      item(without_bullet(line.text), item_colour);
    } else if (line.heading) {
      space(heading_line_gap_points);
      ImGui::PushFont(font(Family::label, body_points));
      wrapped(line.text, strong_colour);
      ImGui::PopFont();
    } else {
      ImGui::PushTextWrapPos(0.0f);
      ImGui::TextUnformatted(line.text.data(), line.text.data() + line.text.size());
      ImGui::PopTextWrapPos();
    }
  }
  // Shown even when it holds only white space: the heading says the
  // release makers wrote something there.
  if (!known_issues.empty()) {
    space(known_issues_gap_points);
    heading(tovik_launcher::text(known_issues_key));
    // Every line here becomes an item, headings and plain paragraphs included, so the mark is
    // removed only where there is one.
    for (const DisplayLine& line : plain_markdown(known_issues))
      item(without_bullet(line.text), quiet_colour);
  }
  ImGui::PopFont();
}

}  // namespace

std::string build_line(const tovik_json::Value& latest) {
  const std::string_view build = member_text(latest, "build");
  const std::string_view built_at = member_text(latest, "built_at");
  // Without a T, find gives npos and the whole text is the day: "2024-05-01T10:00" and
  // "2024-05-01" both give "2024-05-01". A text that starts with T gives an empty day, and so the
  // shorter wording.
  const std::string_view day = built_at.substr(0, built_at.find('T'));
  const std::string line = day.empty()
                               ? tovik_lang::format(build_key, {{"build", build}})
                               : tovik_lang::format(build_of_day_key, {{"build", build}, {"day", day}});
  return upper(line);
}

void notes(const Launcher& launcher) {
  if (!launcher.latest) {
    heading(tovik_launcher::text(what_s_new_key));
    // Every update state other than Checking reads as no answer while there is no document.
    const bool asking = std::holds_alternative<update::Checking>(launcher.update);
    italic_label(tovik_launcher::text(asking ? asking_key : no_answer_key), quiet_colour);
    return;
  }
  const tovik_json::Value& latest = *launcher.latest;
  header_row(build_line(latest));

  // Cut and made well-formed before the blank test, which trims by Unicode property. A text that
  // opens with 1500 spaces therefore counts as blank, whatever follows them.
  const std::string whats_new = first_characters(member_text(latest, "whats_new"), max_note_characters);
  const std::string known_issues = first_characters(member_text(latest, "known_issues"), max_note_characters);
  if (tovik::utf8::trim(whats_new).empty() && tovik::utf8::trim(known_issues).empty()) {
    italic_label(tovik_launcher::text(no_notes_key), quiet_colour);
    return;
  }
  // A size of zero takes all the room left under the header row, so only the notes scroll and the
  // header stays put. EndChild must follow whatever BeginChild returns.
  ImGui::BeginChild("notes", ImVec2(0.0f, 0.0f), false);
  notes_content(whats_new, known_issues);
  ImGui::EndChild();
}

}  // namespace tovik_window::ui
